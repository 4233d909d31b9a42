/*
 * Drives one Read call as a table-driven state machine. Run starts at FirstBlock, adds each step
 * to the trail, and calls that step's method from kStepMethods, which returns the next step, until
 * End or Abort. For each block it maps one view of the whole block and has the driver read into
 * the unused tail of that view. It then grows the block's data length and copies the driver's
 * parsed document into the descriptors, before deciding whether to read again, take the next block
 * or stop. Members carry shared state between steps: m_llRoom holds the block's free bytes, m_hr
 * the result, and m_operation every document for the record End writes.
 */
#include "hal/scanner/read_state_machine.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include "hal/scanner/copy_meta_to_raster_block.h"
#include "hal/scanner/zrn_hal_scanner_base.h"
#include "lld/contract/command_words.h"
#include "lld/contract/read_boundaries.h"
#include "lld/contract/result_codes.h"
#include "platform/base/hresult.h"
#include "platform/com/bstr.h"
#include "platform/memory/file_mapping.h"
#include "support/meta_buffer_record.h"

namespace {

// The Side value of a descriptor whose block holds both sides interleaved; CheckRoom, ContinueRead
// and AfterBlock compare against it.
constexpr plat::LONG kSideBoth = 2;
// Floor for m_llUnit, so a block is read again only when at least 64 bytes of room remain, even
// when the line size comes out as zero.
constexpr plat::LONGLONG kMinUnit = 64;
// Takes an error code and the driver's description; used for driver read failures and for
// background data that is too large.
constexpr char16_t kDriverError[] = u"raw_Read failed to read from the LLD: Error=0x%08X Description=%s";
constexpr char16_t kInvalidSize[] = u"raw_Read LLD returned an invalid block size";

}  // namespace

ReadStateMachine::ReadStateMachine(CZRNHALScannerBase& scanner, void* hDevice, ReadObjects objects,
                                   plat::LONG lRequestedBoundary)
    : m_scanner(scanner),
      m_hDevice(hDevice),
      m_objects(std::move(objects)),
      m_lRequested(lRequestedBoundary) {}

// Releases a view still mapped when Run never reached End or Abort, and frees the last driver
// string, which ReadDriver leaves owned by this object.
ReadStateMachine::~ReadStateMachine() {
    ReleaseView();
    plat::SysFreeString(m_strMeta);
}

// The method of each step before End, in the order of Step.
const std::array<ReadStateMachine::StepMethod, ReadStateMachine::kStepMethodCount>
    ReadStateMachine::kStepMethods = {
        &ReadStateMachine::FirstBlock,   &ReadStateMachine::StartBlock,     &ReadStateMachine::MapView,
        &ReadStateMachine::ReadDriver,   &ReadStateMachine::DriverFailed,   &ReadStateMachine::TakeRead,
        &ReadStateMachine::CheckRoom,    &ReadStateMachine::CopyDescriptor, &ReadStateMachine::Background,
        &ReadStateMachine::ContinueRead, &ReadStateMachine::AfterBlock,     &ReadStateMachine::NextBlock,
};

plat::HRESULT ReadStateMachine::Run() {
    for (Step step = Step::FirstBlock;;) {
        // The trail records End and Abort too, so it always ends with the step that finished the
        // call.
        m_trail.push_back(step);
        if (step == Step::End) {
            End();
            return m_hr;
        }
        if (step == Step::Abort) {
            ReleaseView();
            // Abort writes no metadata record and replaces any earlier result.
            return m_hr = plat::E_OUTOFMEMORY;
        }
        // Indexing by the step's value works because every step before End has a method in Step
        // order; End and Abort return above and never reach this line.
        step = (this->*kStepMethods[static_cast<std::size_t>(step)])();
    }
}

ReadStateMachine::Step ReadStateMachine::FirstBlock() {
    // Any result other than S_OK ends the call; End reports S_FALSE as S_OK.
    m_hr = m_objects.blocks->FirstBlock();
    return m_hr == plat::S_OK ? Step::StartBlock : Step::End;
}

ReadStateMachine::Step ReadStateMachine::StartBlock() {
    // The whole block becomes the room, and its data length is reset so TakeRead can add each
    // read's count to it.
    if (const plat::HRESULT hr = m_objects.blocks->GetBlockSize(&m_llRoom); plat::FAILED(hr)) {
        m_hr = hr;
        return Step::End;
    }
    if (const plat::HRESULT hr = m_objects.blocks->SetDataLength(0); plat::FAILED(hr)) {
        m_hr = hr;
        return Step::End;
    }
    // Tells CopyMetaToRasterBlock which read is the block's first; TakeRead clears it after one
    // successful copy.
    m_bFirstRead = true;
    return Step::MapView;
}

ReadStateMachine::Step ReadStateMachine::MapView() {
    // One view of the whole block serves all of its reads: mapping and unmapping per read costs more
    // than the reads themselves.
    if (!m_pBlockView) {
        // A failure to query the size or to map goes to Abort; a successful map that yields a null
        // view instead ends normally with a logged error.
        if (plat::FAILED(m_objects.blocks->GetBlockSize(&m_llBlockSize)) ||
            plat::FAILED(m_objects.blocks->MapRange(0, m_llBlockSize, &m_pBlockView)))
            return Step::Abort;
        if (!m_pBlockView) {
            m_hr = plat::E_OUTOFMEMORY;
            m_scanner.LogError(u"raw_Read failed to map the current RasterBlock");
            return Step::End;
        }
        // The driver's reads fill the block: a view mapped afresh (the first sheet's) has its pages made
        // present in one call rather than faulted in one by one while the reads land. A view mapped before
        // has them already; where this fails they are faulted in as before.
        plat::prefaultView(m_pBlockView);
    }
    // Example: a 1000-byte block with 640 bytes of room left points the read at offset 360, just
    // past what earlier reads filled.
    m_pView = static_cast<plat::BYTE*>(m_pBlockView) + (m_llBlockSize - m_llRoom);
    return Step::ReadDriver;
}

ReadStateMachine::Step ReadStateMachine::ReadDriver() {
    // The room is the driver's capacity, and the driver overwrites m_stRead with the count it
    // wrote; the previous result string is freed first so only the latest is held.
    m_stRead = static_cast<std::size_t>(m_llRoom);
    plat::SysFreeString(m_strMeta);
    m_strMeta = nullptr;
    m_bReadOk = m_scanner.ReadBlock(m_hDevice, static_cast<plat::BYTE*>(m_pView), &m_stRead, &m_strMeta,
                                    &m_dwBoundary);
    return m_bReadOk ? Step::TakeRead : Step::DriverFailed;
}

ReadStateMachine::Step ReadStateMachine::DriverFailed() {
    m_hr = plat::E_FAIL;
    // A buffer-too-small error is not a failure: the block counts as done and AfterBlock moves on
    // with S_OK.
    if (ReadResult(m_strMeta) &&
        m_values.Int(ResultValue::ErrorCode, 1) == static_cast<int>(ZRNLLD_READ_BUFFER_TOO_SMALL)) {
        m_hr = plat::S_OK;
        return Step::AfterBlock;
    }
    // Other failures log the driver's error and still pass the boundary it reported to the block
    // descriptor and the blocks, then end with E_FAIL.
    RecordDriverError(m_strMeta);
    const auto boundary = static_cast<plat::LONG>(m_dwBoundary);
    m_objects.blockDescriptor->put_SessionLevel(boundary);
    m_objects.blocks->SetSessionLevel(boundary);
    return Step::End;
}

ReadStateMachine::Step ReadStateMachine::TakeRead() {
    // Only zero-byte reads that report the block boundary count as empty; any other read resets
    // the count, so the 101st empty read in a row ends the call.
    const bool empty = m_stRead == 0 && m_dwBoundary == ZRNHAL_BOUNDARY_BLOCK;
    m_nEmptyReads = empty ? m_nEmptyReads + 1 : 0;
    if (m_stRead > static_cast<std::size_t>(m_llRoom) || m_nEmptyReads > kMaxEmptyReads) {
        m_hr = plat::E_FAIL;
        m_scanner.LogError(kInvalidSize);
        return Step::End;
    }
    plat::LONGLONG length = 0;
    m_objects.blocks->GetDataLength(&length);
    // The data length grows by each read's count: reads of 100, 200 and 50 bytes leave it at 350.
    if (const plat::HRESULT hr = m_objects.blocks->SetDataLength(length + static_cast<plat::LONG>(m_stRead));
        plat::FAILED(hr)) {
        m_hr = hr;
        return Step::End;
    }
    // The document is parsed after the bytes are accounted, so a parse failure ends the call with
    // the data length already raised.
    if (!ReadResult(m_strMeta)) {
        m_hr = plat::E_FAIL;
        m_scanner.LogError(u"raw_Read failed to parse LLD meta data");
        return Step::End;
    }
    // Keeps the document for the final Operation record before its values are copied into the
    // call's descriptor.
    AppendResult();
    if (!CopyMetaToRasterBlock(m_values, *m_objects.descriptor.get(), m_bFirstRead, m_bDuplex, m_scanner)) {
        m_hr = plat::E_FAIL;
        m_scanner.LogError(u"raw_Read failed to copy the meta data to a RasterBlock Descriptor");
        return Step::End;
    }
    m_bFirstRead = false;
    return Step::CheckRoom;
}

ReadStateMachine::Step ReadStateMachine::CheckRoom() {
    IRasterBlockDescriptor& descriptor = *m_objects.descriptor.get();
    // Room shrinks by this read; the checks below may set it to zero, which ContinueRead takes as
    // a full block.
    m_llRoom -= static_cast<plat::LONGLONG>(m_stRead);
    const plat::LONGLONG bytesPerLine = Value(descriptor, DescriptorField::BytesPerLine);
    // An interleaved duplex block needs room for a whole band of lines of both sides.
    if (Value(descriptor, DescriptorField::Side) == kSideBoth) {
        // Example: with the default 16 lines per side and 4000 bytes per line, less than 128000
        // bytes of room counts as none.
        const plat::LONGLONG lines = m_values.Int(ResultValue::LinesPerSide, 16);
        if (m_llRoom < 2 * lines * bytesPerLine) m_llRoom = 0;
    }
    // The unit is the line size, or width times bits per pixel over 8 when no line size is given:
    // 2550 pixels at 1 bit gives 318 bytes. It is doubled for duplex, grows by the extra bytes
    // once AfterBlock sets m_bExtra, and never drops below kMinUnit.
    m_llUnit = bytesPerLine > 0 ? bytesPerLine
                                : static_cast<plat::LONGLONG>(Value(descriptor, DescriptorField::Width)) *
                                      Value(descriptor, DescriptorField::BitsPerPixel) / 8;
    if (m_bDuplex) m_llUnit *= 2;
    if (m_bExtra) m_llUnit += m_objects.lExtraBytes;
    m_llUnit = std::max(m_llUnit, kMinUnit);
    // Room for less than one unit cannot take another line, so the block counts as full.
    if (m_llRoom < m_llUnit) m_llRoom = 0;
    return Step::CopyDescriptor;
}

ReadStateMachine::Step ReadStateMachine::CopyDescriptor() {
    const auto boundary = static_cast<plat::LONG>(m_dwBoundary);
    // The call's descriptor takes the boundary before it is copied, so the block's descriptor
    // carries the same session level.
    m_objects.descriptor->put_SessionLevel(boundary);
    if (const plat::HRESULT hr = m_objects.blockDescriptor->CopyFrom(m_objects.descriptor.get());
        plat::FAILED(hr)) {
        m_hr = hr;
        m_scanner.LogError(u"raw_Read failed to copy the RasterBlock Descriptor");
        return Step::End;
    }
    m_objects.blocks->SetSessionLevel(boundary);
    return Step::Background;
}

ReadStateMachine::Step ReadStateMachine::Background() {
    // Runs once per call, only while no error is pending and the document reports
    // ImageFromTheStream as 1, which is also the default when it is absent.
    if (m_hr != plat::S_OK || m_bBackgroundFetched || m_values.Int(ResultValue::ImageFromTheStream, 1) != 1)
        return Step::ContinueRead;
    m_bBackgroundFetched = true;
    // The first call only learns the size; the driver answers it with a failure, which says nothing.
    std::size_t size = 0;
    {
        plat::Bstr text, result;
        // Passes no buffer; its return value is ignored and only the size written back is used.
        m_scanner.m_pfnControl(m_hDevice, ZRNLLD_CMD_GET_BACKGROUND_DATA, nullptr, text.out(), nullptr, 0,
                               nullptr, &size, result.out());
    }
    if (size == 0) return Step::ContinueRead;
    // Oversized data is logged and skipped; m_hr becomes E_FAIL, so AfterBlock ends the call after
    // this block.
    if (size > kMaxBackgroundData) {
        m_hr = plat::E_FAIL;
        m_scanner.LogError(kDriverError, ZRNLLD_ERR_OUT_OF_MEMORY, u"");
        return Step::ContinueRead;
    }
    m_background.resize(size);
    plat::Bstr text, result;
    if (!m_scanner.m_pfnControl(m_hDevice, ZRNLLD_CMD_GET_BACKGROUND_DATA, nullptr, text.out(), nullptr, 0,
                                m_background.data(), &size, result.out())) {
        m_hr = plat::E_FAIL;
        m_background.clear();
        RecordDriverError(result.get());
        return Step::ContinueRead;
    }
    // The driver may report less than it was given room for; never more than that is kept.
    m_background.resize(std::min(size, m_background.size()));
    return Step::ContinueRead;
}

ReadStateMachine::Step ReadStateMachine::ContinueRead() {
    const bool sideBoth = Value(*m_objects.descriptor.get(), DescriptorField::Side) == kSideBoth;
    // The same block is read again only while the driver still reports the block boundary, room
    // remains, and the block is interleaved or the call is not duplex.
    if (m_dwBoundary == ZRNHAL_BOUNDARY_BLOCK && m_llRoom != 0 && (sideBoth || !m_bDuplex))
        return Step::MapView;
    return Step::AfterBlock;
}

ReadStateMachine::Step ReadStateMachine::AfterBlock() {
    ReleaseView();
    // Reaching the requested boundary, or any larger one, ends the transfer once this block is
    // done.
    const bool reached = static_cast<plat::LONG>(m_dwBoundary) >= m_lRequested;
    // For a unit-aware client reading separate duplex sides, the unit computed by CheckRoom goes
    // to the blocks, and later units include the extra bytes.
    if (m_objects.unit && Value(*m_objects.descriptor.get(), DescriptorField::Side) != kSideBoth &&
        m_bDuplex) {
        if (m_hr != plat::S_OK || reached) return Step::End;
        m_objects.unit->SetUnitSize(static_cast<plat::LONG>(m_llUnit));
        m_bExtra = true;
    }
    if (m_hr != plat::S_OK || reached) return Step::End;
    return Step::NextBlock;
}

ReadStateMachine::Step ReadStateMachine::NextBlock() {
    m_hr = m_objects.blocks->NextBlock();
    return m_hr == plat::S_OK ? Step::StartBlock : Step::End;
}

void ReadStateMachine::End() {
    ReleaseView();
    if (m_objects.meta) {
        const std::u16string xml = OperationXml();
        const std::uint64_t needed = MetaBufferRecordSize(xml, m_background.size());
        plat::LONGLONG capacity = 0;
        void* view = nullptr;
        m_objects.meta->GetSize(&capacity);
        // A capacity of 0 never fits, even for the smallest record.
        const bool fits = capacity > 0 && needed <= static_cast<std::uint64_t>(capacity);
        // When the record does not fit, at most an empty record's size is mapped and an empty
        // record is written, and the call reports E_OUTOFMEMORY.
        const plat::LONGLONG mapped = fits ? static_cast<plat::LONGLONG>(needed)
                                           : std::min<plat::LONGLONG>(capacity, MetaBufferRecordSize(u"", 0));
        if (mapped > 0 && plat::SUCCEEDED(m_objects.meta->Map(0, mapped, &view)) && view) {
            const std::span<plat::BYTE> bytes(static_cast<plat::BYTE*>(view),
                                              static_cast<std::size_t>(mapped));
            if (fits)
                WriteMetaBufferRecord(bytes, xml, m_background, m_sideKind.value_or(kMetaSideBoth));
            else
                WriteEmptyMetaBufferRecord(bytes);
            m_objects.meta->Unmap(view);
        }
        if (!fits) {
            m_hr = plat::E_OUTOFMEMORY;
            m_scanner.LogError(u"raw_Read metadata record does not fit the metadata buffer");
        }
    }
    // The background buffer, up to kMaxBackgroundData bytes, is freed here rather than at
    // destruction.
    m_background.clear();
    m_background.shrink_to_fit();
    // An S_FALSE left by FirstBlock or NextBlock is reported as S_OK.
    if (m_hr == plat::S_FALSE) m_hr = plat::S_OK;
}

void ReadStateMachine::AppendResult() {
    if (m_values.Xml().empty()) return;
    m_operation += m_values.Xml();
    // Only the first document with a side kind sets it; later documents do not change it.
    if (!m_sideKind) m_sideKind = m_values.SideKind();
}

std::u16string ReadStateMachine::OperationXml() const {
    // With no documents, the record still holds an empty Operation element.
    return m_operation.empty() ? std::u16string(u"<Operation/>")
                               : u"<Operation>" + m_operation + u"</Operation>";
}

void ReadStateMachine::ReleaseView() {
    m_pView = nullptr;
    // std::exchange clears the member before unmapping, so a second call does nothing.
    if (m_pBlockView) m_objects.blocks->UnmapRange(std::exchange(m_pBlockView, nullptr));
}

void ReadStateMachine::RecordDriverError(plat::BSTR strResult) {
    std::u16string description;
    // When the text parses, the block's ErrorCode is set from it and read back for the log;
    // otherwise the log shows the ErrorCode the block already held, with an empty description.
    if (ReadResult(strResult)) {
        AppendResult();
        m_objects.blockDescriptor->put_ErrorCode(m_values.Int(ResultValue::ErrorCode, 1));
        description = m_values.Text(ResultValue::Description).value_or(u"");
    }
    m_scanner.LogError(kDriverError, Value(*m_objects.blockDescriptor.get(), DescriptorField::ErrorCode),
                       description);
}

plat::LONG ReadStateMachine::Value(IRasterBlockDescriptor& descriptor, DescriptorField field) {
    plat::LONG value = 0;
    (descriptor.*kDescriptorGetters[static_cast<std::size_t>(field)])(&value);
    return value;
}

bool ReadStateMachine::ReadResult(plat::BSTR text) {
    // A null string counts as no document, and the parser is not called.
    return text && m_values.Read(text, m_result);
}
