// The argument entries and hook adapters ArchiveCommandRunner hands to the
// 7z engine, shared by archive_operator.cpp and archive_compress.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace tavrix::archive_arguments {

// The engine's hooks, forwarded to the I7zFileInfoCallback given as context.
void ErrorHook(void* context, int code);
void PercentHook(void* context, uint32_t value, uint32_t high);
// One argument entry, cut to its 1024-byte buffer as the engine's would be.
std::string Entry(const char* format, const std::string& text);
// Null or empty.
bool Missing(const char* text);

}  // namespace tavrix::archive_arguments
