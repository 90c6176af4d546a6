// File permissions as an ordinary user meets them. Root reads every folder
// whatever its mode, and CI runs the tests as root: on this thread, the file
// system then sees the user "nobody" instead. Run as another user already,
// nothing changes, and the modes hold anyway.
#pragma once

#include <sys/fsuid.h>

namespace testsupport {

class FilesAsNobody {
public:
    static constexpr unsigned kNobody = 65534;

    FilesAsNobody() : user_(::setfsuid(kNobody)), group_(::setfsgid(kNobody)) {}
    ~FilesAsNobody()
    {
        ::setfsgid(static_cast<unsigned>(group_));
        ::setfsuid(static_cast<unsigned>(user_));
    }
    FilesAsNobody(const FilesAsNobody&) = delete;
    FilesAsNobody& operator=(const FilesAsNobody&) = delete;

private:
    int user_;
    int group_;
};

}  // namespace testsupport
