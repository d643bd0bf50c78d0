# A package file missing, Ignore at its copy message and No when the setup
# offers to ignore the errors: the installation is undone and the user is
# back in the dialog; Cancel then leaves the system as it was
# (setup_test.sh looks).
# The background window is titled "Setup" as the setup's message boxes are:
# such a box is answered once setup_wait_message has seen it.
start ${SETUP}
answer-message Warning! ok "Not all of the setup components were found."
wait-window "Ombrel JPEG plug-in Setup"
click 1
wait-window "Ombrel JPEG plug-in Setup: components and folder"
wait-child 1004
set-text 1004 "C:\\Aborted\\Sub"
click 1
run ${WAIT_MESSAGE} Setup "Folder does not exist. Create new?"
answer-message Setup yes "Folder does not exist. Create new?"
answer-message "Setup error" ignore "Cannot copy file: \"C:\\Aborted\\Sub\\OmbJPEGf.8bf\""
run ${WAIT_MESSAGE} Setup "There were errors during setup process. Ignore them?"
answer-message Setup no "There were errors during setup process. Ignore them?"
wait-window "Ombrel JPEG plug-in Setup: components and folder"
expect-text 1004 "C:\\Aborted\\Sub"
click 2
expect-exit 0
