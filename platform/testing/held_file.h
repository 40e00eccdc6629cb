#pragma once
// A file that the program may not replace or remove while a test holds it, as another program makes
// it. On Linux an immutable file (it needs the right to set the mark and a file system that has it; the
// file stays readable whatever the sharing). On Windows a handle held open: `readers` shares it for
// reading and writing but not for its removal or replacement (a backup or sync client), `none` shares
// nothing, so that the file cannot even be read (an editor or a virus scanner that locks it).

#include <filesystem>
#include <memory>

namespace os {

class HeldFile {
public:
    enum class Sharing { readers, none };

    explicit HeldFile(std::filesystem::path path, Sharing sharing = Sharing::readers);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // False where the file could not be held (no right, or no such mark on this file system).
    bool held() const { return held_; }
    // Lets go of the file; a second call does nothing.
    void release();

private:
    struct Hold;
    std::filesystem::path path_;
    std::unique_ptr<Hold> hold_;
    bool held_ = false;
};

} // namespace os
