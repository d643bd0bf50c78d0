# A second installation over the first, into the existing folder: no
# question, the files replaced in place. The welcome dialog now offers to
# uninstall.
start ${SETUP}
wait-window "Ombrel JPEG plug-in Setup"
expect-enabled 1001 yes
click 1
wait-window "Ombrel JPEG plug-in Setup: components and folder"
wait-child 1004
set-text 1004 "C:\\Plugins\\New\\Deeper"
click 1
wait-window "Ombrel JPEG plug-in Setup: completed"
wait-child 1000
click 2
expect-exit 0
