#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "framework/include/raster_block_descriptor.h"
#include "framework/include/raster_blocks.h"
#include "framework/include/vbuffer.h"
#include "hal/scanner/driver_result.h"
#include "platform/base/types.h"
#include "platform/com/com_ptr.h"
#include "support/msxml6_store_stl.h"

class CZRNHALScannerBase;

// The framework objects one IZRNHAL::Read works with; `unit` is null when the blocks do not answer the
// optional interface, `meta` is null when the client named no metadata buffer.
struct ReadObjects {
    plat::ComPtr<IVBuffer> meta;
    plat::ComPtr<IRasterBlocks> blocks;
    plat::ComPtr<IRasterBlockDescriptor> descriptor;       // the call's own: what the last read delivered
    plat::ComPtr<IRasterBlockDescriptor> blockDescriptor;  // the current block's, in the shared table
    plat::ComPtr<IRasterBlocksUnit> unit;
    plat::LONG lExtraBytes = 0;
};

// The transfer of one IZRNHAL::Read call from the driver into the client's raster blocks, from the first
// block to the metadata record. Each state is one step of the transfer and names the step that follows,
// so a driver script reads as the path it takes through them. The image bytes are read by the driver
// straight into a view of the client's block. Runs on the caller's thread; the scanner's lock is not held.
class ReadStateMachine final {
  public:
    enum class Step {
        FirstBlock,      // take the first block
        StartBlock,      // the whole block is room, nothing written yet
        MapView,         // map the block once, and point at the room left in it
        ReadDriver,      // one driver read into the view
        DriverFailed,    // the driver answered false: 77 takes the next block, anything else ends
        TakeRead,        // account the bytes and take the metadata
        CheckRoom,       // how much room is worth another read
        CopyDescriptor,  // the block's descriptor and session level follow the read
        Background,      // the background data, once per call
        ContinueRead,    // read again into this block, or leave it
        AfterBlock,      // a duplex side in a unit-aware client's block ends the block's reading
        NextBlock,       // take the next block
        End,             // write the record; the transfer is over
        Abort,           // the call ends at once, without a record
    };

    // A driver answer of more than the room, or more successful empty reads with boundary 1 in a row than
    // this, is a driver fault that ends the transfer.
    static constexpr int kMaxEmptyReads = 100;
    // The largest background data taken from the driver.
    static constexpr std::size_t kMaxBackgroundData = 64u * 1024 * 1024;

    ReadStateMachine(CZRNHALScannerBase& scanner, void* hDevice, ReadObjects objects,
                     plat::LONG lRequestedBoundary);
    ReadStateMachine(const ReadStateMachine&) = delete;
    ReadStateMachine& operator=(const ReadStateMachine&) = delete;
    ~ReadStateMachine();

    // Runs the transfer to its end and answers the call's result.
    plat::HRESULT Run();
    // The steps taken, in order (for the reader of a failing scenario).
    const std::vector<Step>& Trail() const { return m_trail; }

  private:
    using StepMethod = Step (ReadStateMachine::*)();
    // Every step up to End has a method that names the next step; End and Abort finish the call.
    static constexpr std::size_t kStepMethodCount = static_cast<std::size_t>(Step::End);
    static_assert(static_cast<std::size_t>(Step::Abort) == kStepMethodCount + 1, "End and Abort come last");
    static const std::array<StepMethod, kStepMethodCount> kStepMethods;

    Step FirstBlock();
    Step StartBlock();
    Step MapView();
    Step ReadDriver();
    Step DriverFailed();
    Step TakeRead();
    Step CheckRoom();
    Step CopyDescriptor();
    Step Background();
    Step ContinueRead();
    Step AfterBlock();
    Step NextBlock();
    void End();

    // Appends the driver's last document to `Operation`; the record's side kind comes from the first with
    // an Address.
    void AppendResult();
    // The whole `Operation` document of the call.
    std::u16string OperationXml() const;
    // Releases the view of the current block, when there is one.
    void ReleaseView();
    // Appends the driver's error document to `Operation`, sets the block's ErrorCode and logs it.
    void RecordDriverError(plat::BSTR strResult);
    plat::LONG Value(IRasterBlockDescriptor& descriptor, DescriptorField field);
    // Reads a driver document into m_values; false when there is none or it cannot be parsed.
    bool ReadResult(plat::BSTR text);

    CZRNHALScannerBase& m_scanner;
    void* m_hDevice;
    ReadObjects m_objects;
    DriverResult m_values;    // what the service takes of the driver's last document
    MSXML6StoreSTL m_result;  // the document of a driver answer not in the driver's usual form
    // The text of the `Operation` document's children, each driver document as serialised when it came,
    // in order: the whole document is written once, at the end of the call.
    std::u16string m_operation;
    // The record's side kind, from the first of those documents with an Address.
    std::optional<std::uint64_t> m_sideKind;
    plat::HRESULT m_hr = plat::E_FAIL;
    plat::LONG m_lRequested;
    plat::DWORD m_dwBoundary = 0xFFFFFFFF;  // the last boundary the driver reported; -1 before any
    plat::LONGLONG m_llRoom = 0;
    plat::LONGLONG m_llUnit = 0;
    bool m_bFirstRead = true;
    bool m_bDuplex = false;
    bool m_bExtra = false;
    int m_nEmptyReads = 0;
    void* m_pBlockView = nullptr;  // the whole current block, mapped at its first read
    plat::LONGLONG m_llBlockSize = 0;
    void* m_pView = nullptr;  // where the next read goes, inside the block's view
    std::size_t m_stRead = 0;
    plat::BOOL m_bReadOk = 0;
    plat::BSTR m_strMeta = nullptr;
    std::vector<plat::BYTE> m_background;
    bool m_bBackgroundFetched = false;
    std::vector<Step> m_trail;
};
