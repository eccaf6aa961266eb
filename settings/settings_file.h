// sys.ini: the system's only persistent store, a Windows profile file in GBK
// (or in UTF-8 when a text editor saved it so). ReadSetting and WriteSetting
// are the only way to it; each call reads or rewrites the file anew (no cache).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace cj {

inline constexpr std::string_view kSubjectSection = "学科状态";

// The value of `key` in `section` of AppDir/sys.ini; "" when the file, the
// section or the key is missing or the file cannot be read.
std::string ReadSetting(const std::string& appDir, std::string_view key,
                        std::string_view section = kSubjectSection);

// Sets `key` in `section` to `value`, creating what is missing and keeping every
// other line byte for byte, in the file's encoding (GBK for a new file; UTF-8,
// its byte order mark kept, for a UTF-8 file). The file is replaced atomically;
// a failure is reported and leaves the file as it was. A file that cannot be
// read, or is in neither encoding, is refused and never rewritten.
Status WriteSetting(const std::string& appDir, std::string_view key, std::string_view value,
                    std::string_view section = kSubjectSection);

// Whether WriteSetting would accept `value` for `key`: the texts must have a GBK
// form and the value no line break. Returns the error WriteSetting would give.
Status CheckSetting(std::string_view key, std::string_view value,
                    std::string_view section = kSubjectSection);

// 临界分差: how far below or above a line of 总分 a student is listed as near it
// (the 临界生 sheet), in the subject section of sys.ini.
inline constexpr const char* kMarginKey = "临界分差";
inline constexpr double kDefaultMargin = 10;
// The margin a text stands for: empty (blanks only) is kDefaultMargin; a
// number above 0 is itself; anything else is nullopt.
std::optional<double> MarginValue(std::string_view text);

// Whether WriteSetting can rewrite AppDir/sys.ini: missing, or readable and in
// GBK or UTF-8. Returns the error WriteSetting would give for the file itself.
Status CheckSettingsFile(const std::string& appDir);

}  // namespace cj
