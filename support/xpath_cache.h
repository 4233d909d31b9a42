#pragma once
#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include "platform/base/mutex.h"

struct _xmlXPathCompExpr;
struct _xmlXPathContext;

// Compiled XPath expressions kept for the next selection of the same text: the stores select the same few
// paths over and over (a driver answer's fields, read after read), and compiling each time costs about as
// much as the evaluation. An expression is compiled without namespaces or a dictionary, so it does not
// depend on the document or the context it was made with.
//
// Evaluating a compiled expression writes into it, so an entry is taken out while it is used and given
// back after: two threads never evaluate one at the same time. At most `kCapacity` wait between uses; the
// one used least recently goes first.
class XPathCache final {
  public:
    static constexpr std::size_t kCapacity = 128;

    struct CompiledFree {
        void operator()(_xmlXPathCompExpr* compiled) const noexcept;
    };
    using Compiled = std::unique_ptr<_xmlXPathCompExpr, CompiledFree>;

    // The one cache of this module.
    static XPathCache& instance();

    // The compiled `path`, kept or made now with `context` (whose error handler hears of a bad
    // expression); null when it does not compile or memory ran out.
    Compiled take(_xmlXPathContext* context, const std::string& path);
    // Keeps `compiled` for the next take of `path`.
    void give(const std::string& path, Compiled compiled) noexcept;

    std::size_t size() const;

  private:
    using Entries = std::list<std::pair<std::string, Compiled>>;  // most recently given first

    mutable plat::Mutex m_lock;
    Entries m_entries PLAT_GUARDED_BY(m_lock);
    std::unordered_map<std::string, Entries::iterator> m_index PLAT_GUARDED_BY(m_lock);
};
