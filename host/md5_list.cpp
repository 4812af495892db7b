// Formats the lines of the MD5 list.
#include "host/md5_list.h"

namespace zorbit::host {

void Md5List::add(const Picture& picture) {
    out_ << index_++ << ' ' << picture.timestamp << ' ' << picture.md5() << '\n';
}

}  // namespace zorbit::host
