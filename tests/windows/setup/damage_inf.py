"""damage_inf.py KIND GOOD DAMAGED: writes a damaged copy of the package's
setup information file, as a careless edit or a cut download leaves it.

  no-destinations  the [DestinationDirs] section removed
  windows-folder   the plug-in files sent to the Windows folder (10)
  truncated        cut inside the list of system files
  foreign-key      one more key, another product's, among the keys to delete
"""
import re
import sys

kind, good, damaged = sys.argv[1:]
text = open(good, newline="").read()
if kind == "no-destinations":
    text = re.sub(r"\[DestinationDirs\][^\[]*", "", text)
elif kind == "windows-folder":
    text = text.replace("PluginFiles=40001", "PluginFiles=10")
elif kind == "truncated":
    text = text[: text.index("Ombrel.hlp")]
elif kind == "foreign-key":
    text = text.replace("[InstallationRecord]", '[InstallationRecord]\nHKLM,"Software\\Ombrel Technologies\\Another product"')
else:
    sys.exit("unknown kind " + kind)
open(damaged, "w", newline="").write(text)
