# Without the host's registration the destination proposed is C:\ and the
# hint points to the product documentation. The license agreement button
# opens the help file of the setup folder.
start ${SETUP}
wait-window "Ombrel JPEG plug-in Setup"
click 1
wait-window "Ombrel JPEG plug-in Setup: components and folder"
wait-child 1004
expect-text 1004 "C:\\"
expect-text 1006 "Attention! See your product documentation about installing third-party plug-ins."
# The license agreement opens in the help viewer (help_viewer.robot looks).
click 1000

# A relative folder is refused before anything is created or stored: it
# would mean another folder to the uninstaller.
set-text 1004 "RelPlugins"
click 1
answer-message "Setup error" ok "Please, specify the folder with its drive or network share (for example C:\\Plugins):\nRelPlugins"
wait-window "Ombrel JPEG plug-in Setup: components and folder"
expect-text 1004 "RelPlugins"

# A folder that cannot be created is named, and the dialog stays; so it
# does when the question is answered No.
set-text 1004 "Q:\\nothing\\here"
click 1
run ${WAIT_MESSAGE} Setup "Folder does not exist. Create new?"
answer-message Setup yes
answer-message "Setup error" ok "Cannot create folder:\nQ:\\nothing\\here"
expect-text 1004 "Q:\\nothing\\here"
# A long folder is broken into lines after its backslashes, so that its box
# fits the screen also where message boxes do not break a long word (this
# Wine breaks it anywhere: the text shows the difference).
set-text 1004 "Q:\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\end"
click 1
run ${WAIT_MESSAGE} Setup "Folder does not exist. Create new?"
answer-message Setup yes
wait-window "Setup error"
rect self box
calc tooWide "${box.width} / 640"
expect-equal ${tooWide} 0
answer-message "Setup error" ok "Cannot create folder:\nQ:\\folder-with-a-long-name\\folder-with-a-long-name\\\nfolder-with-a-long-name\\folder-with-a-long-name\\\nfolder-with-a-long-name\\folder-with-a-long-name\\\nfolder-with-a-long-name\\folder-with-a-long-name\\\nfolder-with-a-long-name\\folder-with-a-long-name\\\nfolder-with-a-long-name\\end"
expect-text 1004 "Q:\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\folder-with-a-long-name\\end"
set-text 1004 "Q:\\nothing\\here"
click 1
run ${WAIT_MESSAGE} Setup "Folder does not exist. Create new?"
answer-message Setup no
wait-window "Ombrel JPEG plug-in Setup: components and folder"
expect-text 1004 "Q:\\nothing\\here"
click 2
expect-exit 0
