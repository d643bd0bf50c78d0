// Where the export and filter runs write: the recorded path of a played
// script, else the user's choice in the save dialog, starting from a name
// made from the document's.
#pragma once

#include <string>

namespace shell {

// The full form of a path (relative to the current folder); the path itself
// when it cannot be resolved.
std::string FullPathOf(const std::string& path);

// Whether two full paths name one file: the same text without regard to
// case, or, when both exist, the same file (a hard link, a short name).
bool SameFile(const std::string& a, const std::string& b);

// The folder part of a path: what comes before its last separator.
std::string FolderPart(const std::string& path);

// The file-name part of a path: what follows its last separator.
std::string FileNamePart(const std::string& path);

// The proposed output file for a document path: the document's full path
// with its file name cut at the first "." and ".jpg" appended; "Untitled.jpg"
// when the path has no file-name part.
std::string DefaultOutputPath(const std::string& documentPath);

// Fills globals->outputPath (and, after the save dialog, pathHandle with it
// for the recording). documentPath: the document's name as the host gives
// it, empty when it has none; owner: the save dialog's owner window. False
// when the user cancelled the save dialog.
bool ChooseOutputFile(const std::string& documentPath, void* owner);

}  // namespace shell
