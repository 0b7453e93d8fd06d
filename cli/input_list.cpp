/*
 * Turns a stream of bytes into paths, with memory bounded by the budget and the path limit. The
 * reading loop hands each block to a parser that keeps an unfinished path between blocks, so a
 * path may be cut anywhere by a read. Once the stream ends, the parser must be told so, because
 * the last path may have no separator after it. Paths gather in a vector of their own and join the
 * caller's only after the whole list was read without error.
 */
#include "cli/input_list.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "cli/cli_setup.h"
#include "engine/output_naming.h"
#include "platform/error.h"
#include "platform/file.h"

namespace vorn::cli {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kLongestPath = PATH_MAX - 1;  // PATH_MAX counts the terminating NUL

// Splits the bytes of one list into paths as they arrive.
class ListParser {
public:
    // `budget` and `paths` are kept as references and must outlive the parser; the budget goes on
    // shrinking from one list to the next.
    ListParser(const std::string& list, bool nulSeparated, ListBudget& budget, std::vector<std::string>& paths)
        : m_list(DisplayPath(list)), m_separator(nulSeparated ? '\0' : '\n'), m_budget(budget),
          m_paths(paths), m_atStart(!nulSeparated), m_dropCarriageReturn(!nulSeparated && kWindowsNames) {}

    bool Take(std::string_view bytes, std::string& problem) {
        // Checked before subtracting, as the unsigned count would wrap around. The message names
        // the full default limit, since m_budget holds only what is left.
        if (bytes.size() > m_budget.bytes) {
            problem = "input list " + m_list + ": more than " + std::to_string(ListBudget{}.bytes >> 20) +
                      " MiB of lists in one run; split the list (split -l, parallel -n)";
            return false;
        }
        m_budget.bytes -= bytes.size();
        if (m_atStart) {
            // A byte-order mark may arrive split over reads; at most 3 bytes are held back.
            m_head.append(bytes);
            // With "\xEF" read first and "\xBB\xBFa" next, the first byte waits here; the second
            // call sees four bytes, drops three and splits "a". A list that starts with "ab"
            // matches no prefix and goes on at once.
            if (m_head.size() < kByteOrderMark.size() && kByteOrderMark.substr(0, m_head.size()) == m_head) {
                return true;
            }
            m_atStart = false;
            std::string head = std::move(m_head);
            std::string_view rest = head;
            if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark) rest.remove_prefix(kByteOrderMark.size());
            return Split(rest, problem);
        }
        return Split(bytes, problem);
    }

    bool End(std::string& problem) {
        // A list that ends while its bytes could still begin a mark has no mark: the one or two
        // bytes held back belong to a path.
        if (m_atStart) {
            m_atStart = false;
            if (!Split(m_head, problem)) return false;
        }
        // Ends a last path that has no separator; after a final separator m_entry is empty and
        // nothing is added.
        return EndEntry(problem);
    }

private:
    bool Split(std::string_view bytes, std::string& problem) {
        while (!bytes.empty()) {
            const size_t end = bytes.find(m_separator);
            const std::string_view piece = bytes.substr(0, end);
            if (m_separator == '\n' && piece.find('\0') != std::string_view::npos) {
                problem = Where() + "a NUL byte: a list made with find -print0 is read with -0";
                return false;
            }
            // Tested before appending, so m_entry never outgrows the limit, even in a list without
            // separators.
            if (m_entry.size() + piece.size() > kLongestPath) {
                problem = Where() + "a path longer than the system's limit of " + std::to_string(kLongestPath) +
                          " bytes";
                return false;
            }
            m_entry.append(piece);
            // No separator in the rest: the piece stays in m_entry and the next block continues
            // it. "a\nb" adds "a" and keeps "b".
            if (end == std::string_view::npos) return true;
            if (!EndEntry(problem)) return false;
            bytes.remove_prefix(end + 1);
        }
        return true;
    }

    bool EndEntry(std::string& problem) {
        // Empty entries count too, so that the numbers in messages match the lines of the list;
        // they take nothing from the path budget.
        ++m_number;
        if (m_dropCarriageReturn && !m_entry.empty() && m_entry.back() == '\r') m_entry.pop_back();
        if (m_entry.empty()) return true;
        if (m_budget.paths == 0) {
            problem = "input list " + m_list + ": more than " + std::to_string(ListBudget{}.paths) +
                      " paths in one run; split the list (split -l, parallel -n)";
            return false;
        }
        --m_budget.paths;
        m_paths.push_back(std::move(m_entry));
        // A moved-from string has unspecified contents, so it is emptied before the next path is
        // appended.
        m_entry.clear();
        return true;
    }

    std::string Where() const {
        return "input list " + m_list + (m_separator == '\n' ? ", line " : ", entry ") + std::to_string(m_number + 1) +
               ": ";
    }

    std::string m_list;
    char m_separator;
    ListBudget& m_budget;
    std::vector<std::string>& m_paths;
    bool m_atStart;
    // Lines of Notepad, `dir /b` and Windows' own standard output end in CR LF; no Windows name
    // can end in CR. A Linux name may, so there the CR stays part of the path.
    bool m_dropCarriageReturn;
    std::string m_head;   // the first bytes of a line list, until they cannot be a byte-order mark
    std::string m_entry;  // the path being read
    size_t m_number = 0;  // entries ended so far
};

}  // namespace

bool ReadInputList(const std::string& path, bool nulSeparated, ListBudget& budget,
                   std::vector<std::string>& inputs, std::string& problem) {
    const bool standardInput = path == "-";
    platform::File file = platform::StandardInput();
    const int openError = standardInput ? 0 : platform::OpenStreamForReading(path, file);
    auto cannotRead = [&](const std::string& why) {
        problem = "cannot read the input list " + DisplayPath(path) + ": " + why;
        return false;
    };
    if (openError != 0) return cannotRead(platform::ErrorText(openError));
    platform::FileInfo info;
    std::vector<std::string> paths;
    ListParser parser(path, nulSeparated, budget, paths);
    bool read = false;
    // A failed status query does not end the run here: reading is tried and reports its own error.
    if (file.Info(info) == 0 && info.IsFolder()) {
        cannotRead("a folder, not a file");
    } else {
        std::array<char, 65536> buffer{};
        while (true) {
            const int64_t n = file.Read(buffer.data(), buffer.size());
            if (n < 0) {
                // A negative result is the negated error number.
                cannotRead(platform::ErrorText(static_cast<int>(-n)));
                break;
            }
            if (n == 0) {
                read = parser.End(problem);
                break;
            }
            if (!parser.Take({buffer.data(), static_cast<size_t>(n)}, problem)) break;
        }
    }
    // Each way out of the reading with `read` still false has set `problem` already.
    if (!read) return false;
    inputs.insert(inputs.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
    return true;
}

}  // namespace vorn::cli
