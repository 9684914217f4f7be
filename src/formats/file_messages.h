#pragma once
// The texts the file dialogs' callers show, shared by every export and the import.

#include "image/area_loading.h"

namespace vz::formats::messages {

inline constexpr const char* kOutputTitle = "Output File";
inline constexpr const char* kOpenTitle = "Open File";
inline constexpr const char* kSaved = "File is saved!";
inline constexpr const char* kNoFile = "No file can be created!";
inline constexpr const char* kOpenError = image::messages::kOpenFailed;
/// A write, flush or close that failed after the file was opened (the previous file is kept).
inline constexpr const char* kWriteError = "An error when writing file! The previous file is unchanged.";
/// The same, for a file that had to be written in place: its previous contents are lost.
inline constexpr const char* kWriteErrorInPlace = "An error when writing file!";
inline constexpr const char* kReadError = image::messages::kReadFailed;
inline constexpr const char* kKbxTooLarge = "File size is not right! (> 16M)";

} // namespace vz::formats::messages
