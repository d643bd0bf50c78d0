# A package file missing from the setup folder: the warning at the start,
# then the copy message for it; Retry after the file is back copies it.
start ${SETUP}
answer-message Warning! ok "Not all of the setup components were found."
wait-window "Ombrel JPEG plug-in Setup"
click 1
wait-window "Ombrel JPEG plug-in Setup: components and folder"
wait-child 1004
set-text 1004 "C:\\Plugins"
click 1
answer-message Setup yes "Folder does not exist. Create new?"
expect-message "Setup error" "Cannot copy file: \"C:\\Plugins\\OmbJPEGf.8bf\""
run ${CMD} /c copy ${RESTORE_FROM} ${RESTORE_TO}
answer-message "Setup error" retry
wait-window "Ombrel JPEG plug-in Setup: completed"
wait-child 1000
click 2
expect-exit 0
