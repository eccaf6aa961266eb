// A structural check of an OLE2 compound file, made before the file's bytes
// reach libgsf: the header, every allocation-table chain, the directory tree
// and the stream sizes. libgsf trusts much of this and, on a damaged file,
// logs warnings, loses memory or reads past what it allocated; the check turns
// such a file away with a reason first.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace xls {

// Empty when `bytes` (which start with the compound-file signature) form a
// sound compound file; otherwise what is wrong, in Chinese, for a message
// such as "文件“…”已损坏：<reason>".
std::string CompoundFileFault(std::span<const uint8_t> bytes);

}  // namespace xls
