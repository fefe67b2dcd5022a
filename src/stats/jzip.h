// JZip: writes a standard ZIP archive (deflate, UTF-8 entry names) through
// minizip over zlib. The report's log archive is made with it.
#pragma once

#include <windows.h>

#include <string>

#include "base/handles.h"

namespace tavrix {

class JZip {
 public:
  JZip() = default;
  virtual ~JZip();  // closes an archive that is still open
  JZip(const JZip&) = delete;
  JZip& operator=(const JZip&) = delete;

  // Closes an open archive, then creates `path` anew (what was at the name
  // goes first; a link goes as a link, never followed); true when it was
  // created. Encrypted archives are not supported: a non-empty password
  // makes it fail rather than write the entries in the clear.
  virtual bool Create(const std::wstring& path, const std::string& password);  // 0
  // Closes an open archive, then writes a new one through `file` (opened
  // for reading and writing, empty, held by the caller until after Close).
  bool CreateOn(HANDLE file);
  // 1 when an archive is open, the file exists and was added under `entryName`; else 0.
  virtual int AddFile(const std::wstring& filePath, const std::string& entryName);  // 1
  virtual int Reserved(int value);                                                  // 2: returns 1, does nothing
  virtual int Close();  // 3: closes an open archive; returns 1
  // 1 when an archive is open and `bytes` were added under `entryName`; else 0.
  virtual int AddBytes(const std::string& entryName, const std::string& bytes);  // 4

  bool IsOpen() const { return zip_ != nullptr; }

 private:
  bool OpenZip(HANDLE file);

  void* zip_ = nullptr;  // minizip's zipFile
  unique_file file_;     // the archive Create made, written through this handle only
};

}  // namespace tavrix
