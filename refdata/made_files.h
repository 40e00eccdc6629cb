#pragma once
// The list of files the program itself wrote into the user's airport folders (airports\my_simaddon,
// airports\my_thirdparty), each with a hash of the content it wrote. Users keep their own airport and
// link files in the same folders; the list is how the scan and the add-on installer tell the
// program's files from the user's, so that they only ever replace or remove their own, and only while
// the user has not changed them since.
//
// The list is one text file, "made_files.txt" in the airports folder: one line per file,
// "<hash> <path>", the hash 64 hexadecimal digits (BLAKE2b-256 of the content, libsodium's
// generichash), the path relative to the airports folder with "/" separators. Lines that do not parse
// are dropped when the list is loaded. All members are safe to call from several threads.
//
// A file is replaced only after the list names its new content (recordPending, save): a path named on two
// lines is one whose replacement may or may not have happened when the program was stopped, the earlier
// line the content before, the later the content after. Both count as the program's until the
// replacement is settled; the load keeps the one the file holds. So the list and the files agree after a
// kill at any moment, and the program never takes its own file for the user's.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The list's file name inside the airports folder.
inline constexpr std::string_view madeFilesListName = "made_files.txt";

// The hash that the list keeps of a content: 64 lower-case hexadecimal digits.
std::string gf_contentHash(std::string_view content);
// The hash of a file's content on disk; empty when it cannot be read.
std::string gf_fileHash(const std::filesystem::path& path);

class MadeFiles {
public:
    // What the list knows of one file on disk.
    enum class State {
        notListed, // not written by the program (a user's file, or none at all)
        unchanged, // written by the program and still as it wrote it
        changed,   // written by the program, changed since (by the user): it is the user's now
        missing,   // listed, but no longer on disk
    };

    // `base` is the folder the listed paths are relative to (the airports folder); the list is
    // `base`/made_files.txt.
    explicit MadeFiles(std::filesystem::path base);

    const std::filesystem::path& base() const { return baseFolder; }
    std::filesystem::path listPath() const { return baseFolder / madeFilesListName; }

    // Reads the list file (and removes what killed saves of it left). A missing file is an empty list
    // (true); false when it exists but cannot be read (the list is then empty and `error` tells why). Of a
    // replacement that was not settled, the content the file holds is kept.
    bool load(std::error_code* error = nullptr);
    // Writes the list file atomically (sorted by path). False on failure.
    bool save(std::error_code* error = nullptr) const;

    // Notes that the program wrote `file` (a path inside the base folder, absolute or relative to the
    // working folder) with a content of the hash `hash` (gf_contentHash).
    void recordHash(const std::filesystem::path& file, std::string hash);
    // `file` is about to be replaced by a content of the hash `hash`: until settle, the content it is
    // listed with (when it is) and the new one are both the program's, and a save names both.
    void recordPending(const std::filesystem::path& file, std::string hash);
    // The replacement of `file` is done (`inPlace`: the new content stays listed) or given up (the
    // earlier content stays listed, or the file is forgotten when it was not listed before).
    void settle(const std::filesystem::path& file, bool inPlace);
    // Writes `content` to `file` atomically and records it, the list saved with the new content before
    // the file is replaced. False (and nothing recorded) on failure.
    bool writeAndRecord(const std::filesystem::path& file, std::string_view content,
                        std::error_code* error = nullptr);
    // Forgets `file`.
    void forget(const std::filesystem::path& file);

    State state(const std::filesystem::path& file) const;
    // The states of many files at once (read on a few threads), in their order.
    std::vector<State> states(const std::vector<std::filesystem::path>& files) const;
    // True when the program wrote the file and it is still as the program wrote it.
    bool isMadeAndUnchanged(const std::filesystem::path& file) const {
        return state(file) == State::unchanged;
    }
    // True when `file` exists and the program may not touch it: it is not listed, or it was changed
    // since the program wrote it.
    bool isUsersFile(const std::filesystem::path& file) const;

    // Removes `file` when the program made it and nobody changed it, and forgets it. True when removed.
    bool removeIfMade(const std::filesystem::path& file);

    // The listed paths (relative, "/" separators) with their hashes (of a pending replacement the new
    // one).
    std::map<std::string, std::string> entries() const;

private:
    std::string keyOf(const std::filesystem::path& file) const;

    std::filesystem::path baseFolder;
    mutable std::mutex mutex;
    std::map<std::string, std::string> hashes; // key: relative path, value: hash
    // The pending replacements: key, the hash listed before (empty when the file was not listed).
    std::map<std::string, std::string> earlier;
};
