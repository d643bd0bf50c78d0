// Checking the "Uninstall" section against the installation record; see
// uninstall_plan.h.
#include "uninstall_plan.h"

#include <cctype>

#include "uninstall_paths.h"

namespace uninstall {

namespace {

std::string Lower(const std::string& text) {
  std::string lower = text;
  // tolower is undefined for most negative values, which a plain char above 127 can have, hence
  // the step through unsigned char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '\\') return folder + name;
  return folder + '\\' + name;
}

bool SamePath(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

bool Contains(const std::vector<std::string>& paths, const std::string& path) {
  for (const std::string& p : paths)
    if (SamePath(p, path)) return true;
  return false;
}

std::string RegistryKeyName(const std::string& root, const std::string& subkey) {
  const std::string lower = Lower(root);
  // Any other root stays as spelled, so a key under "HKCU" cannot equal one of the caller's
  // "HKLM\..." keys.
  const bool machine = lower == "hklm" || lower == "hkey_local_machine" || lower == "hkr";
  return (machine ? std::string("HKLM") : root) + '\\' + subkey;
}

std::string PlanProblem(const SectionPlan& plan, const std::vector<std::string>& recorded,
                        const std::vector<std::string>& ownKeys) {
  // A missing section leaves the lists short, so they are not judged at all.
  if (!plan.complete) return "a section it names is missing";
  // With nothing recorded, the loop over the record below would pass without checking anything.
  if (recorded.empty()) return "the installation record names no files";
  for (const std::string& directive : plan.directives) {
    const std::string key = Lower(directive);
    if (key != "delfiles" && key != "delreg") return "it does more than delete: " + directive;
  }
  for (const std::string& file : recorded)
    if (!Contains(plan.deletions, file)) return "it does not remove the installed " + file;
  std::vector<std::string> folders;
  for (const std::string& file : recorded) folders.push_back(FolderOfProgram(file));
  // Folders must match exactly: with "C:\P\a.dll" recorded, "C:\P\b.dll" passes here and
  // FilterQueue later skips it as unrecorded, while "C:\P\sub\b.dll" is refused.
  for (const std::string& file : plan.deletions)
    if (!Contains(folders, FolderOfProgram(file))) return "it names a file outside the installation: " + file;
  // Whole names are compared, so even a subkey of one of the own keys is refused.
  for (const std::string& key : plan.registryKeys)
    if (!Contains(ownKeys, key)) return "it deletes a key that is not the installation's: " + key;
  return std::string();
}

}  // namespace uninstall
