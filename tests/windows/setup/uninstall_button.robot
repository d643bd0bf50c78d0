# The welcome dialog's Uninstall button runs the registered uninstaller
# (its question is answered by answer_uninstall.robot), reports the removal
# and is disabled afterwards.
start ${SETUP}
wait-window "Ombrel JPEG plug-in Setup"
expect-enabled 1001 yes
click 1001
answer-message Setup ok "Ombrel JPEG plug-in files were removed from this system."
wait-window "Ombrel JPEG plug-in Setup"
expect-enabled 1001 no
click 2
expect-exit 0
