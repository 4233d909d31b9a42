#include "platform/base/unique_fd.h"

#include <unistd.h>
#include <cassert>
#include <cerrno>
#include <cstdio>

namespace plat {

void FdTraits::close(int fd) noexcept {
    if (::close(fd) != 0 && errno == EBADF) {
        // Someone closed a descriptor we owned: a bug elsewhere, worth a loud note, never an abort.
        assert(!"closed a descriptor that was not open");
        std::fprintf(stderr, "kdx: closing descriptor %d that was not open\n", fd);
    }
}

}  // namespace plat
