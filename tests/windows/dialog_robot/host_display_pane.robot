# On a host that draws pixels itself, the pane paints through the host's
# display routine: the visible part shrunk by one pixel on every side, its
# corner at the same place in the pane. What the pane shows is still the
# reconstruction, pixel for pixel.

# Stored: delay 300 ms, single quality; image and thumbnail defaults.
try-run reg.exe delete ${SETTINGS_KEY} /f
run reg.exe add ${SETTINGS_KEY} /v "Plugin options" /t REG_BINARY /d 2C01000040830000320000000000010001000000 /f

set photo ${TESTDATA}/photos/sunset-1800x1200.ppm
set dump ${OUTPUT}/dialog_host_display_preview.ppm
image-size ${photo} photo
start ${BIN}/ombdialoghost.exe ${photo} --announce-previews --host-known --dump-preview ${dump}
wait-window "Ombrel JPEG for Adobe Photoshop"
wait-output-count "preview page=image" 1
slider 1064 30
run ${BIN}/ombjpeg.exe encode ${photo} ${OUTPUT}/dialog_sunset_q30.jpg --lum 30 --chrom 30 --sharpen 0
file-size q30 ${OUTPUT}/dialog_sunset_q30.jpg
wait-number 1023 ${q30}
rect at:1016 pane
screenshot ${OUTPUT}/dialog_host_display_pane.png at:1016 client
click 1
expect-exit 0
expect-output-line "result=0"
expect-output-line "image.lumQuality=30"

calc shrunk_x (${photo.width}-${pane.client_width})/2+1
calc shrunk_y (${photo.height}-${pane.client_height})/2+1
find-image file:${OUTPUT}/dialog_host_display_pane.png ${dump} shown 0 1
expect-equal ${shown.x},${shown.y} ${shrunk_x},${shrunk_y}
