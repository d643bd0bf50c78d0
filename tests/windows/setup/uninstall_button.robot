# The welcome dialog's Uninstall button runs the registered uninstaller
# (its question is answered by answer_uninstall.robot), reports the removal
# and is disabled afterwards.
# The background window is titled "Setup" as the setup's message boxes are:
# such a box is answered once setup_wait_message has seen it.
start ${SETUP}
wait-window "Ombrel JPEG plug-in Setup"
expect-enabled 1001 yes
click 1001
run ${WAIT_MESSAGE} Setup "Ombrel JPEG plug-in files were removed from this system."
answer-message Setup ok "Ombrel JPEG plug-in files were removed from this system."
wait-window "Ombrel JPEG plug-in Setup"
expect-enabled 1001 no
click 2
expect-exit 0
