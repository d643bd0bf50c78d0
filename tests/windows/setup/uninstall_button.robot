# The welcome dialog's Uninstall button runs the registered uninstaller
# (its question is answered by answer_uninstall.robot), reports the removal
# and is disabled afterwards.
# The background window is titled "Setup" as the setup's message boxes are:
# a box is looked for once its dialog is disabled, which it is while the
# box is up. Installing takes a while.
settle 30000
start ${SETUP}
wait-window "Ombrel JPEG plug-in Setup"
expect-enabled 1001 yes
click 1001
expect-enabled self no
answer-message Setup ok "Ombrel JPEG plug-in files were removed from this system."
wait-window "Ombrel JPEG plug-in Setup"
expect-enabled 1001 no
click 2
expect-exit 0
