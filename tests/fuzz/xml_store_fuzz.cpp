// Feeds arbitrary documents and XPath queries to the XML store: parse, select, walk the selection, read,
// write, remove nodes while bookmarks hold them, copy between stores. Any crash, leak or undefined
// behaviour is a finding.
#include <fuzzer/FuzzedDataProvider.h>
#include <cstddef>
#include <cstdint>
#include <string>
#include "platform/base/utf.h"
#include "support/msxml6_store_bstr.h"
#include "support/msxml6_store_stl.h"
#include "support/store_bookmark.h"

namespace {

// Bounds the work per input: at most 8 queries, each walking at most 64 nodes.
constexpr int kMaxQueries = 8;
constexpr int kMaxWalk = 64;

// Takes a random-length string of at most maxLength bytes from the input and converts it to UTF-16
// for the store's calls.
std::u16string wide(FuzzedDataProvider& data, std::size_t maxLength) {
    return plat::toUtf16(data.ConsumeRandomLengthString(maxLength));
}

void exercise(MSXML6StoreSTL& store, MSXML6StoreBSTR& other, FuzzedDataProvider& data) {
    std::u16string text;
    // Only the first position taken is kept, since case 0 skips while one is held, so a single
    // bookmark is freed at the end.
    StoreBookmark* bookmark = nullptr;
    for (int q = 0; q < kMaxQueries && data.remaining_bytes() > 0; ++q) {
        const std::u16string query = wide(data, 128);
        // A query the store refuses gets no walk.
        if (!store.SetContext(query.c_str())) continue;
        for (int step = 0; step < kMaxWalk; ++step) {
            // Each step reads the current node in every form before it may change it, including
            // after a delete or replace in the step before.
            store.GetString(text);
            store.GetContextXML(text);
            store.GetCurrentNodeName(text);
            store.GetAttribute(u"a", text);
            store.GetInt(0);
            // One value from the input picks the action; 9 falls to the default, moving to the
            // first child.
            switch (data.ConsumeIntegralInRange<int>(0, 9)) {
                case 0:
                    if (!bookmark) bookmark = store.GetPosition();
                    break;
                case 1:
                    store.DeleteContext();
                    break;
                case 2:
                    store.SetString(u"x", u"<y>&amp;");
                    break;
                case 3:
                    store.SetAttribute(u"a", u"v");
                    break;
                case 4:
                    store.RemoveAttribute(u"a");
                    break;
                case 5:
                    store.CreateNode(u"n");
                    break;
                case 6:
                    store.SetPosition(bookmark);
                    break;
                case 7:
                    store.AppendStore(&other);
                    break;
                case 8:
                    store.ReplaceWithStore(&other);
                    break;
                default:
                    store.SeekFirstChild();
                    break;
            }
            // The walk ends when there is no next node, or after kMaxWalk steps.
            if (!store.SeekNextNode()) break;
        }
        // The second store takes the same query, so AppendStore and ReplaceWithStore copy from a
        // context that moves with the input.
        other.SetContext(query.c_str());
    }
    store.GetXML(text);
    if (bookmark) {
        store.ParseXML(u"<r/>");  // the bookmark now outlives its document's store
        store.SetPosition(bookmark);
        store.GetString(text);
        store.FreePosition(bookmark);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const std::u16string first = wide(data, 2048);
    const std::u16string second = wide(data, 512);
    MSXML6StoreSTL store;
    MSXML6StoreBSTR other;
    if (!store.ParseXML(first.c_str())) return 0;
    // A second document that does not parse is replaced by a small fixed one, so the copying
    // actions always have a source.
    if (!other.ParseXML(second.c_str())) other.ParseXML(u"<c><d>t</d></c>");
    other.SeekRootNode();
    exercise(store, other, data);
    return 0;
}
