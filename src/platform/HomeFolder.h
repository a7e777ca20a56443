// SPDX-License-Identifier: GPL-3.0-or-later
// The program's home folder (the settings file, Find.txt, the Backup folder)
// and the places its own read-only files (ReadmeP.txt) are found.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace peruka::platform {

// PERUKA_HOME when set; else the executable's folder when it is writable and
// not an installed program's bin folder (see InstalledDataFolder); else
// $XDG_CONFIG_HOME/peruka (~/.config/peruka). A missing folder is created,
// the missing parts with mode 0700. Never ends with a separator.
[[nodiscard]] QString HomeFolder();

// The executable's own folder.
[[nodiscard]] QString ExecutableFolder();

// For an installed program, <prefix>/share/peruka: the executable's folder is
// <prefix>/bin and that data folder exists. Empty for a program run from its
// build folder.
[[nodiscard]] QString InstalledDataFolder();

// Where the program's own file `name` is read from: the home folder, else the
// executable's folder, else the installed data folder, the first that holds
// it. When none does, the name it would have in the installed data folder
// (installed) or beside the executable (build folder), so that a message can
// name the place it belongs.
[[nodiscard]] QString ProgramFile(const QString& name);

// The same choices for an executable in exeFolder.
[[nodiscard]] QString HomeFolderFor(const QString& exeFolder);
[[nodiscard]] QString InstalledDataFolderFor(const QString& exeFolder);
[[nodiscard]] QString ProgramFileFor(const QString& name, const QString& home, const QString& exeFolder);

// The files the program keeps in its home folder (the settings file, the
// find history) hold what the user searched for and opened: they are the
// user's alone.
inline constexpr unsigned kHomeFileMode = 0600;

// One of the home folder's own files, opened for reading. Only a regular
// file is opened: a FIFO or a device of that name would block the start or
// never end, so it is left alone without being read.
class THomeFile {
public:
    enum class State {
        Missing,    // no file of that name: start without it, silently
        Open,       // Fd reads the file
        NotRegular, // a folder, FIFO, device or socket: not read
        Failed,     // it exists but cannot be opened (Errno says why)
    };

    THomeFile() = default;
    THomeFile(State state, int fd, int error) noexcept : state_(state), fd_(fd), errno_(error) {}
    ~THomeFile();
    THomeFile(THomeFile&& other) noexcept;
    THomeFile& operator=(THomeFile&& other) noexcept;
    THomeFile(const THomeFile&) = delete;
    THomeFile& operator=(const THomeFile&) = delete;

    [[nodiscard]] State Status() const noexcept { return state_; }
    [[nodiscard]] int Fd() const noexcept { return fd_; }
    [[nodiscard]] int Errno() const noexcept { return errno_; }
    // Reads up to `size` bytes; 0 at the end; -1 on an error (Errno() then
    // says which).
    [[nodiscard]] long Read(char* buffer, std::size_t size);
    // Everything that is left, or false on a read error.
    [[nodiscard]] bool ReadAll(std::string& bytes);

private:
    State state_ = State::Missing;
    int fd_ = -1;
    int errno_ = 0;
};

// Opens `path` (a home folder file) without blocking: O_NONBLOCK, then the
// descriptor's own type decides (so that a name swapped for a FIFO between
// a check and the open cannot block either).
[[nodiscard]] THomeFile OpenHomeFile(const QString& path);

// What is wrong with a home folder file that is not read, naming it: empty
// for Missing and Open.
[[nodiscard]] QString HomeFileProblem(const QString& path, const THomeFile& file);

// Replaces the home folder file `path` by `bytes` atomically, as a private
// file: a new file is made 0600 from its first moment, an existing one
// loses its group and other permission bits (the owner's stay, so a file
// the user made read-only stays so). On failure *errorText (when given)
// says why and a file that this call made is gone again.
[[nodiscard]] bool WriteHomeFile(const QString& path, std::string_view bytes, QString* errorText = nullptr);

} // namespace peruka::platform
