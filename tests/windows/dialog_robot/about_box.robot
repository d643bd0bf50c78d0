# The about box that a host opens through the export module: it shows the
# logo and the text, and a click anywhere in it closes it.
start ${BIN}/ombtesthost.exe ${BIN}/OmbJPEGe.8be --call 0
wait-window class=#32770
expect-text-start 1002 "Ombrel JPEG plug-in\nversion 2.1\n"
expect-visible 1001 yes
screenshot ${ARTEFACTS}/about_box.png
rect self box
calc near_bottom ${box.client_height}-10
click-at self 20 ${near_bottom}
expect-exit 0
expect-output "result=0"
