// What the "Uninstall" section of the setup information file would do, and
// whether the uninstaller may let it: the section may only remove what the
// installation record shows the setup installed. Portable, tested natively.
#pragma once

#include <string>
#include <vector>

namespace uninstall {

// The section as read from the file: its directives, the full path of every
// file its DelFiles sections name (resolved through their destination
// folders), and every registry key its DelReg sections name.
struct SectionPlan {
  std::vector<std::string> directives;  // the keys of the section's lines
  std::vector<std::string> deletions;
  std::vector<std::string> registryKeys;  // "HKLM\..."; other roots as written
  bool complete = true;                   // false when a named section is missing
};

// `name` under `folder`, with one backslash between them.
std::string JoinPath(const std::string& folder, const std::string& name);

// Paths and keys compare without regard to case, as the system does.
bool SamePath(const std::string& a, const std::string& b);
bool Contains(const std::vector<std::string>& paths, const std::string& path);

// A registry root as the section spells it ("HKLM", "HKEY_LOCAL_MACHINE",
// or "HKR", the root the uninstaller gives it) joined to its key.
std::string RegistryKeyName(const std::string& root, const std::string& subkey);

// Why the section may not run, or "" when it may: it has only DelFiles and
// DelReg lines, every section it names exists, it removes every recorded
// file, every file it names lies in a folder the record holds files in, and
// it deletes only the keys in `ownKeys` ("HKLM\..."). A file it names that
// was not recorded (a module that was not chosen) is left alone by the run.
std::string PlanProblem(const SectionPlan& plan, const std::vector<std::string>& recorded,
                        const std::vector<std::string>& ownKeys);

}  // namespace uninstall
