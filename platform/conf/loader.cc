/*
 * Locates, reads and parses the configuration file for Loader. AddFile splits a path into a search
 * directory, a search name and a type, and keeps each resolved directory once, in the order added.
 * ReadInConfig calls FindFile, checks the type, reads the whole file and parses it as the
 * configured type. It replaces document_ and file_ only when every step succeeds, so a failed call
 * leaves the previous load in place. AddFile must have added a directory first, or nothing is ever
 * found. Settings applies the environment to the stored document on each call.
 */
#include "platform/conf/loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/conf/formats.h"
#include "platform/conf/path.h"
#include "platform/fmt/format.h"

namespace platform::conf {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat info;
  // Anything stat succeeds on that is not a directory counts, sockets and devices included; a
  // missing path gives false.
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// The system's error text in lower case, as Go prints it ("permission denied").
std::string SystemErrorText(int error_number) {
  std::string text = std::strerror(error_number);
  // Adding 32 turns an ASCII capital into its small letter; only the first character changes.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

Error ReadWholeFile(const std::string& path, std::string* out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  // errno is read straight after fopen fails, before any other call can change it.
  if (file == nullptr) return NewError("open " + path + ": " + SystemErrorText(errno));
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) out->append(buf, n);
  // fread returns 0 both at end of file and on error, so ferror tells them apart; errno is saved
  // before fclose can overwrite it.
  int read_error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (read_error != 0) return NewError("read " + path + ": " + SystemErrorText(read_error));
  return nullptr;
}

}  // namespace

Error Loader::AddFile(std::string_view path) {
  size_t slash = path.rfind('/');
  // The directory keeps its trailing "/", so "/app.json" gives "/" and "app.yaml" gives no
  // directory at all.
  std::string_view dir = slash == std::string_view::npos ? "" : path.substr(0, slash + 1);
  std::string_view file_name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = file_name.rfind('.');
  // The check comes before any member is written, so a refused path leaves the loader unchanged.
  if (dot == std::string_view::npos) {
    return NewError(Format("config file %q: the file name has no type extension", path));
  }
  // ".yaml" (dot at 0) keeps the current name, "config" by default, and "app." keeps the current
  // type; "app.tar.yaml" gives name "app.tar" and type "yaml".
  if (dot > 0) name_ = std::string(file_name.substr(0, dot));
  if (dot + 1 < file_name.size()) type_ = std::string(file_name.substr(dot + 1));
  if (!dir.empty()) {
    std::string resolved = ResolveSearchDirectory(dir);
    // Directories are compared after resolving, so "$HOME/x" and its expanded form are stored only
    // once.
    if (std::find(directories_.begin(), directories_.end(), resolved) == directories_.end()) {
      directories_.push_back(std::move(resolved));
    }
  }
  return nullptr;
}

std::string Loader::FindFile() const {
  for (const std::string& dir : directories_) {
    // Every extension is tried in one directory before the next directory is searched, so
    // directory order outranks extension order.
    for (std::string_view extension : kSupportedTypes) {
      std::string candidate = CleanPath(dir + "/" + name_ + "." + std::string(extension));
      if (IsRegularFile(candidate)) return candidate;
    }
    std::string bare = CleanPath(dir + "/" + name_);
    if (IsRegularFile(bare)) return bare;
  }
  return "";
}

Error Loader::ReadInConfig() {
  std::string found = FindFile();
  if (found.empty()) {
    // The list is printed like a Go slice, "[a b]", and is "[]" when no directory was added.
    std::string list = "[";
    for (size_t i = 0; i < directories_.size(); ++i) {
      if (i > 0) list += ' ';
      list += directories_[i];
    }
    list += "]";
    return NewError(Format("Config File %q Not Found in %q", name_, list));
  }
  // The type is checked only after a file is found, so an unsupported type with no file reports
  // the file as not found.
  if (!IsSupportedType(type_)) return NewError(Format("Unsupported Config Type %q", type_));
  std::string text;
  if (Error err = ReadWholeFile(found, &text)) return err;
  Node document;
  if (Error err = ParseDocument(type_, text, &document)) {
    return NewError(Format("While parsing config: %s", err));
  }
  LowerKeys(&document);
  document_ = std::move(document);
  file_ = std::move(found);
  return nullptr;
}

// The environment is consulted again on every call; document_ is not modified by this const
// member.
Node Loader::Settings() const { return ApplyEnvironment(document_, environment_); }

}  // namespace platform::conf
