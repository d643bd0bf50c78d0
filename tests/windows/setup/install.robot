# A full installation from the unpacked package on a system with the host
# registered: the background, the welcome dialog on a system without an
# installation, the components dialog with the host's plug-in folder, the
# rule that one component stays ticked, a new destination typed with
# trailing blanks that is created after the question, and the completion.
# The background window is titled "Setup" as the setup's message boxes are:
# such a box is answered once setup_wait_message has seen it.
start ${SETUP}
wait-window Setup
wait-window "Ombrel JPEG plug-in Setup"
screenshot ${ARTEFACTS}/setup-welcome.png
expect-enabled 1001 no
expect-enabled 1 yes
wait-window Setup
screenshot ${ARTEFACTS}/setup-background.png
wait-window "Ombrel JPEG plug-in Setup"
click 1

wait-window "Ombrel JPEG plug-in Setup: components and folder"
wait-child 1004
expect-checked 1001 on
expect-checked 1002 on
expect-checked 1003 on
expect-text 1004 "C:\\Host\\Plug-ins\\"
expect-text 1006 "Attention! It is recommended to store plug-in files into Photoshop plug-ins folder, otherwise they may be invisible for Adobe Photoshop."
screenshot ${ARTEFACTS}/setup-components.png

# Unticking all three leaves the export module ticked.
check 1002 off
check 1003 off
click 1001
expect-checked 1001 on
expect-checked 1002 off
expect-checked 1003 off
check 1002 on
check 1003 on

set-text 1004 "C:\\Plugins\\New\\Deeper   "
click 1
run ${WAIT_MESSAGE} Setup "Folder does not exist. Create new?"
answer-message Setup yes "Folder does not exist. Create new?"

wait-window "Ombrel JPEG plug-in Setup: completed"
wait-child 1000
expect-enabled 2 yes
screenshot ${ARTEFACTS}/setup-complete.png
click 2
expect-exit 0
