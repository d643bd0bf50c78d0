# A user who may not write the installation record: the files are copied,
# the setup says why the record is missing, and the installation completes.
# The background window is titled "Setup" as the setup's message boxes are:
# such a box is answered once setup_wait_message has seen it.
start ${SETUP}
wait-window "Ombrel JPEG plug-in Setup"
click 1
wait-window "Ombrel JPEG plug-in Setup: components and folder"
wait-child 1004
set-text 1004 "C:\\Restricted"
click 1
run ${WAIT_MESSAGE} Setup "Folder does not exist. Create new?"
answer-message Setup yes "Folder does not exist. Create new?"
answer-message "Setup error" ok "Cannot write registry. Access denied.\nMay be you have not enough rights in this system.\nPlease, ask your system administrator for help."
wait-window "Ombrel JPEG plug-in Setup: completed"
click 2
expect-exit 0
