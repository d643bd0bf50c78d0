# The uninstaller that could not remove an installed file names it and
# says that the installation stays recorded.
start ${UNINSTALLER}
answer-message Uninstall yes
answer-message "Uninstall error" ok "These files of Ombrel JPEG plug-in could not be removed:\nC:\\Plugins\\New\\Deeper\\OmbJPEGi.8bi\nThe installation stays recorded. Close the programs that use these files and uninstall again."
expect-exit 0
