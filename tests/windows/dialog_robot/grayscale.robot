# A grayscale image: the chrominance controls are disabled (also when the
# separate sliders are on view), the statistics and the pane are those of
# the one-component JPEG, and OK keeps the stored chrominance.

# Stored: delay 300 ms, separate quality; image luminance 40, chrominance
# 80, sharpen 10, progressive.
try-run reg.exe delete ${SETTINGS_KEY} /f
run reg.exe add ${SETTINGS_KEY} /v "Plugin options" /t REG_BINARY /d 2C01000040830000320000000000010101000000 /f
run reg.exe add ${SETTINGS_KEY} /v "Image parameters" /t REG_BINARY /d 01000000000064006400000000000000280050000000000001000A0000000000 /f

set photo ${TESTDATA}/photos/pier-gray-1600x1000.pgm
set dump ${OUTPUT}/dialog_gray_preview.pgm
image-size ${photo} photo
start ${BIN}/ombdialoghost.exe ${photo} --announce-previews --gray --dump-preview ${dump}
wait-window "Ombrel JPEG for Adobe Photoshop"
wait-output-count "preview page=image" 1
expect-visible 1002 yes
expect-enabled 1002 no
expect-enabled 1011 no
expect-enabled 1037 no
expect-enabled 1003 yes
expect-enabled 1010 yes
expect-text 1011 80

calc original_thousands ${photo.width}*${photo.height}/1000
wait-number 1022 ${original_thousands}
run ${BIN}/ombjpeg.exe encode ${photo} ${OUTPUT}/dialog_gray_q40.jpg --lum 40 --chrom 80 --sharpen 10 --progressive
file-size stored ${OUTPUT}/dialog_gray_q40.jpg
wait-number 1023 ${stored}

# A luminance change recompresses; the chrominance stays.
slider 1003 90
run ${BIN}/ombjpeg.exe encode ${photo} ${OUTPUT}/dialog_gray_q90.jpg --lum 90 --chrom 80 --sharpen 10 --progressive
file-size changed ${OUTPUT}/dialog_gray_q90.jpg
wait-number 1023 ${changed}
rect at:1016 pane
screenshot ${OUTPUT}/dialog_gray_pane.png at:1016 client
screenshot ${ARTEFACTS}/dialog_image_page_gray.png

click 1
expect-exit 0
expect-output-line "result=0"
expect-output-line "image.lumQuality=90"
expect-output-line "image.chromQuality=80"

calc middle_x (${photo.width}-${pane.client_width})/2
calc middle_y (${photo.height}-${pane.client_height})/2
find-image file:${OUTPUT}/dialog_gray_pane.png ${dump} shown 0 1
expect-equal ${shown.x},${shown.y} ${middle_x},${middle_y}
