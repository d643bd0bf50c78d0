# A package file missing from the setup folder: the warning at the start,
# then the copy message for it; Ignore, and Retry after the file is back.
# The background window is titled "Setup" as the setup's message boxes are:
# such a box is answered once setup_wait_message has seen it.
start ${SETUP}
answer-message Warning! ok "Not all of the setup components were found."
wait-window "Ombrel JPEG plug-in Setup"
click 1
wait-window "Ombrel JPEG plug-in Setup: components and folder"
wait-child 1004
set-text 1004 "C:\\Plugins"
click 1
run ${WAIT_MESSAGE} Setup "Folder does not exist. Create new?"
answer-message Setup yes "Folder does not exist. Create new?"
# Ignored: the setup offers to ignore the errors; No undoes the
# installation, the new folder with it, and stays in the dialog.
answer-message "Setup error" ignore "Cannot copy file: \"C:\\Plugins\\OmbJPEGf.8bf\""
run ${WAIT_MESSAGE} Setup "There were errors during setup process. Ignore them?"
answer-message Setup no "There were errors during setup process. Ignore them?"
wait-window "Ombrel JPEG plug-in Setup: components and folder"
expect-text 1004 "C:\\Plugins"
# Again, the folder created anew; Retry once the file is back.
click 1
run ${WAIT_MESSAGE} Setup "Folder does not exist. Create new?"
answer-message Setup yes "Folder does not exist. Create new?"
expect-message "Setup error" "Cannot copy file: \"C:\\Plugins\\OmbJPEGf.8bf\""
run ${CMD} /c copy ${RESTORE_FROM} ${RESTORE_TO}
answer-message "Setup error" retry
wait-window "Ombrel JPEG plug-in Setup: completed"
wait-child 1000
click 2
expect-exit 0
