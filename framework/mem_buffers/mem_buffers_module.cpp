// ZRNMemBuffers.dll: the framework's buffer objects as an in-process server, registered machine-wide with
// the module's own path (the virtual path when it is installed in the prefix).
#include "framework/include/cancel_status.h"
#include "framework/include/raster_block_descriptor.h"
#include "framework/include/raster_blocks.h"
#include "framework/include/vbuffer.h"
#include "framework/inproc_module/served_classes.h"
#include "framework/mem_buffers/cancel_status_object.h"
#include "framework/mem_buffers/raster_block_descriptor_object.h"
#include "framework/mem_buffers/raster_blocks_object.h"
#include "framework/mem_buffers/vbuffer_object.h"
#include "platform/com/class_factory.h"

namespace {

using namespace plat;
using framework::ServedClass;

const ServedClass kClasses[] = {
    {CLSID_VBuffer, u"VBuffer", createInstance<membuffers::VBuffer>},
    {CLSID_RasterBlocks, u"RasterBlocks", createInstance<membuffers::RasterBlocks>},
    {CLSID_RasterBlockDescriptor, u"RasterBlock Descriptor",
     createInstance<membuffers::RasterBlockDescriptor>},
    {CLSID_CancelStatus, u"Cancel Status", createInstance<membuffers::CancelStatus>},
};

}  // namespace

std::span<const ServedClass> framework::servedClasses() {
    return kClasses;
}
