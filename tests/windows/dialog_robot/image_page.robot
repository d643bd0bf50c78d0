# The image page in one sitting: the first preview and its statistics, the
# quality controls, single and separate quality through the options dialog,
# the thumbnail tab's question, panning the photograph to its edges, OK.
# What the pane showed is compared at the end with the reconstruction the
# dialog host dumps when the dialog has ended.

# Stored options: preview delay 300 ms, modem 33600, cut 50, auto preview
# and locked sliders on, single quality; image and thumbnail defaults.
try-run reg.exe delete ${SETTINGS_KEY} /f
run reg.exe add ${SETTINGS_KEY} /v "Plugin options" /t REG_BINARY /d 2C01000040830000320000000000010001000000 /f

set photo ${TESTDATA}/photos/nuthatch-2000x1125.ppm
set dump ${OUTPUT}/dialog_image_page_preview.ppm
image-size ${photo} photo
start ${BIN}/ombdialoghost.exe ${photo} --announce-previews --dump-preview ${dump}
wait-window "Ombrel JPEG for Adobe Photoshop"
expect-items 1074 "Image options" "Thumbnail options"
expect-tab 1074 0

# Both pages preview as soon as the dialog is up; the statistics follow.
wait-output "preview page=image"
wait-output "preview page=thumbnail"
calc original_thousands ${photo.width}*${photo.height}*3/1000
wait-number 1022 ${original_thousands}
expect-text 1022 "6,750 Mb "
run ${BIN}/ombjpeg.exe encode ${photo} ${OUTPUT}/dialog_q0.jpg --lum 0 --chrom 0 --sharpen 0
file-size q0 ${OUTPUT}/dialog_q0.jpg
# Above a megabyte the text shows thousands.
calc q0_thousands ${q0}/1000
wait-number 1023 ${q0_thousands}
calc q0_ratio_hundredths (${photo.width}*${photo.height}*3*1000/${q0}+5)/10
expect-number 1024 ${q0_ratio_hundredths}
# Minutes and seconds at 33600 bps (between a minute and an hour here).
calc q0_seconds ${q0}*8/33600
calc q0_minutes ${q0_seconds}/60
calc q0_rest ${q0_seconds}%60
expect-text 1052 " ${q0_minutes} min ${q0_rest} sec"
expect-text 1072 "Download time (33600 bps):"
# The status line is empty again once the preview is done.
expect-text 1036 ""
expect-visible 1064 yes
expect-visible 1002 no
screenshot ${ARTEFACTS}/dialog_image_page_single.png

# Typed over its range, the quality box corrects itself; the slider follows.
type 1065 300
expect-text 1065 255
expect-slider 1064 255

# The single slider sets both qualities: the next preview is the file that
# ombjpeg writes with both at 60, to the byte.
slider 1064 60
expect-text 1065 60
run ${BIN}/ombjpeg.exe encode ${photo} ${OUTPUT}/dialog_q60.jpg --lum 60 --chrom 60 --sharpen 0
file-size q60 ${OUTPUT}/dialog_q60.jpg
wait-number 1023 ${q60}
# The ratio with two decimals (rounded), the download time at 33600 bps in
# whole seconds (under a minute here).
calc ratio_hundredths (${photo.width}*${photo.height}*3*1000/${q60}+5)/10
expect-number 1024 ${ratio_hundredths}
calc seconds ${q60}*8/33600
expect-text 1052 "${seconds} sec "
screenshot ${OUTPUT}/dialog_pane_q60.png at:1016 client

# Separate quality: both sliders show the single slider's value.
click 1061
wait-window "Options"
screenshot ${ARTEFACTS}/dialog_options.png
check 1057 on
click 1
expect-visible 1064 no
expect-visible 1065 no
expect-visible 1003 yes
expect-visible 1002 yes
expect-slider 1003 60
expect-slider 1002 60
expect-text 1010 60
expect-text 1011 60
screenshot ${ARTEFACTS}/dialog_image_page_separate.png

# Chrominance alone.
slider 1002 100
expect-text 1011 100
expect-text 1010 60
run ${BIN}/ombjpeg.exe encode ${photo} ${OUTPUT}/dialog_q60_100.jpg --lum 60 --chrom 100 --sharpen 0
file-size q60_100 ${OUTPUT}/dialog_q60_100.jpg
wait-number 1023 ${q60_100}

# Back to one slider: the chrominance takes the luminance's value again.
click 1061
wait-window "Options"
check 1057 off
click 1
expect-visible 1064 yes
expect-visible 1002 no
expect-slider 1064 60
expect-text 1065 60
expect-text 1011 60
wait-number 1023 ${q60}

# The thumbnail tab asks first: No stays on the image page with the box
# clear, Yes ticks it and goes on.
tab 1074 1
answer-message "Confirm" no "You haven't choosen thumbnail generation option.\nDo you want to choose it now?"
expect-tab 1074 0
expect-checked 1017 off
tab 1074 1
answer-message "Confirm" yes
expect-tab 1074 1
tab 1074 0
expect-tab 1074 0
expect-checked 1017 on

# Panning: the pane starts on the middle of the photograph, dragging moves
# it with the mouse until the photograph's edges, not beyond.
output-count previews_before_panning "preview page=image"
rect at:1016 pane
screenshot ${OUTPUT}/dialog_pane_middle.png at:1016 client
drag at:1016 100 100 1900 1300 6
screenshot ${OUTPUT}/dialog_pane_top_left.png at:1016 client
drag at:1016 100 100 -2000 -1500 6
screenshot ${OUTPUT}/dialog_pane_bottom_right.png at:1016 client
# Panning never recompresses.
expect-output-count "preview page=image" ${previews_before_panning}

click 1
expect-exit 0
expect-output-line "result=0"
expect-output-line "image.lumQuality=60"
expect-output-line "image.chromQuality=60"
expect-output-line "image.createThumbnail=1"
expect-output-line "thumb.createThumbnail=1"
# The thumbnail follows the image quality only while "Create thumbnail" is ticked.
expect-output-line "thumb.lumQuality=0"
expect-output-line "config.separateQuality=0"

# What the pane showed is the compressed image, pixel for pixel, at the
# place the pan offsets give: the middle, then the corners. The pane's
# outermost pixels are not the image's (it is drawn from one pixel inside).
calc middle_x (${photo.width}-${pane.client_width})/2
calc middle_y (${photo.height}-${pane.client_height})/2
find-image file:${OUTPUT}/dialog_pane_q60.png ${dump} q60 0 1
expect-equal ${q60.x},${q60.y} ${middle_x},${middle_y}
find-image file:${OUTPUT}/dialog_pane_middle.png ${dump} middle 0 1
expect-equal ${middle.x},${middle.y} ${middle_x},${middle_y}
find-image file:${OUTPUT}/dialog_pane_top_left.png ${dump} top_left 0 1
expect-equal ${top_left.x},${top_left.y} 0,0
find-image file:${OUTPUT}/dialog_pane_bottom_right.png ${dump} bottom_right 0 1
calc right 2*${middle_x}
calc bottom 2*${middle_y}
expect-equal ${bottom_right.x},${bottom_right.y} ${right},${bottom}
