# The first preview on the pane, then Escape while a change waits for its
# preview: the dialog returns 1 with the stored settings, and the preview
# that was pending never comes (the reconstruction the host dumps at the
# end is the one the pane showed first).

# Stored: delay 1500 ms, single quality; image and thumbnail defaults.
try-run reg.exe delete ${SETTINGS_KEY} /f
run reg.exe add ${SETTINGS_KEY} /v "Plugin options" /t REG_BINARY /d DC05000040830000320000000000010001000000 /f

set photo ${TESTDATA}/photos/dogs-1000x1502.ppm
set dump ${OUTPUT}/dialog_escape_preview.ppm
image-size ${photo} photo
start ${BIN}/ombdialoghost.exe ${photo} --announce-previews --dump-preview ${dump}
wait-window "Ombrel JPEG for Adobe Photoshop"
wait-output-count "preview page=image" 1
run ${BIN}/ombjpeg.exe encode ${photo} ${OUTPUT}/dialog_dogs_q0.jpg --lum 0 --chrom 0 --sharpen 0
file-size q0 ${OUTPUT}/dialog_dogs_q0.jpg
wait-number 1023 ${q0}
rect at:1016 pane
screenshot ${OUTPUT}/dialog_escape_pane.png at:1016 client

type 1065 77
expect-slider 1064 77
key Escape
expect-exit 0
expect-output-line "result=1"
expect-output-count "preview page=image" 1
expect-output-line "image.lumQuality=0"
expect-output-line "image.chromQuality=0"
expect-output-line "thumb.lumQuality=0"

# The portrait photograph is larger than the pane both ways: its middle,
# from one pixel inside the pane.
calc middle_x (${photo.width}-${pane.client_width})/2
calc middle_y (${photo.height}-${pane.client_height})/2
find-image file:${OUTPUT}/dialog_escape_pane.png ${dump} shown 0 1
expect-equal ${shown.x},${shown.y} ${middle_x},${middle_y}
