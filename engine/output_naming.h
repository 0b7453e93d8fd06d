// Where a protected file goes: beside its source or in the chosen output folder, with the "_H"
// marker before the last dot of the file name.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vorn {

inline constexpr std::string_view kOutputMarker = "_H";

// Whether this build writes to Windows' file systems: names that differ only in case name one
// file there, and some names cannot be created at all.
#ifdef _WIN32
inline constexpr bool kWindowsNames = true;
#else
inline constexpr bool kWindowsNames = false;
#endif

// The spelling by which paths are compared: `path` itself, or with `ignoreCase` its upper case,
// so that A.mp4 and a.mp4 meet. Upper-cased, as Windows compares names: ASCII, Latin-1, Latin
// Extended-A, Latin Extended Additional (Vietnamese), Greek, Cyrillic and fullwidth Latin; other
// characters and bytes that are not UTF-8 stay as they are.
std::string NameKey(std::string_view path, bool ignoreCase);

enum class NameRefusal {
    None,
    DeviceName,          // CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, also as "NUL.mp4"
    EndsInDotOrSpace,    // Windows would drop the dot or space and write another name
    ForbiddenCharacter,  // one of <>:"|?* or a control character
};

// Why Windows would not create the file `path` names (its name after the last '/', or '\'
// too), or None; always None when not `windows`.
NameRefusal OutputNameRefusal(std::string_view path, bool windows);

// The part of `path` after its last '/'; the whole path when it has none.
std::string FileNameOf(const std::string& path);

// The part of `path` before its last '/': "." when it has none, "/" for a file in the root.
std::string FolderOf(const std::string& path);

// `outputFolder` (or the source's own folder when empty) joined with the file name, the
// marker inserted before the file name's last dot (or appended when it has none):
// /v/a.mp4 -> /v/a_H.mp4, /out + /v/a.b.mp4 -> /out/a.b_H.mp4, /v/movie -> /v/movie_H.
std::string MakeOutputPath(const std::string& sourcePath, const std::string& outputFolder);

// MakeOutputPath's name with " (number)" before the marker: /v/a.mp4, 2 -> /v/a (2)_H.mp4.
std::string NumberedOutputPath(const std::string& sourcePath, const std::string& outputFolder, int number);

// The first of MakeOutputPath's name, then " (2)", " (3)" ... before the marker, that `isTaken`
// does not reject; used so that no job writes over a source or another job's output.
std::string DistinctOutputPath(const std::string& sourcePath, const std::string& outputFolder,
                               const std::function<bool(const std::string&)>& isTaken);

}  // namespace vorn
