# Cancel after changing everything on the image page: the dialog returns 1
# and every image and thumbnail setting stays as it was stored.

# Stored: delay 300 ms, separate quality; image luminance 40, chrominance
# 80, sharpen 10, progressive; thumbnail 20/20 at 120 x 90.
try-run reg.exe delete ${SETTINGS_KEY} /f
run reg.exe add ${SETTINGS_KEY} /v "Plugin options" /t REG_BINARY /d 2C01000040830000320000000000010101000000 /f
run reg.exe add ${SETTINGS_KEY} /v "Image parameters" /t REG_BINARY /d 01000000000064006400000000000000280050000000000001000A0000000000 /f
run reg.exe add ${SETTINGS_KEY} /v "Thumbnail parameters" /t REG_BINARY /d 01000000000078005A0000000000000014001400000000000000000000000000 /f

set photo ${TESTDATA}/photos/sunset-1800x1200.ppm
start ${BIN}/ombdialoghost.exe ${photo} --announce-previews
wait-window "Ombrel JPEG for Adobe Photoshop"
wait-output "preview page=image"
expect-text 1010 40
expect-text 1011 80
expect-slider 1003 40
expect-slider 1002 80
expect-text 1079 10
expect-checked 1030 on
expect-checked 1017 off

# The thumbnail page, first shown: its statistics are those of its first
# preview, the thumbnail ombjpeg makes with the settings the page shows.
wait-output "preview page=thumbnail"
tab 1074 1
answer-message "Confirm" yes
expect-tab 1074 1
print-text 1028 thumb_width
print-text 1029 thumb_height
print-text 1010 thumb_lum
print-text 1011 thumb_chrom
print-text 1079 thumb_sharpen
expect-checked 1082 off
expect-checked 1030 off
set thumb_size ${thumb_width}x${thumb_height}
run ${BIN}/ombjpeg.exe thumbnail ${photo} ${OUTPUT}/dialog_thumb.ppm --size ${thumb_size} --fit none
image-size ${OUTPUT}/dialog_thumb.ppm thumb
run ${BIN}/ombjpeg.exe thumbnail ${photo} ${OUTPUT}/dialog_thumb.jpg --size ${thumb_size} --fit none --lum ${thumb_lum} --chrom ${thumb_chrom} --sharpen ${thumb_sharpen}
file-size thumb_bytes ${OUTPUT}/dialog_thumb.jpg
wait-number 1023 ${thumb_bytes}
calc thumb_original ${thumb.width}*${thumb.height}*3
expect-number 1022 ${thumb_original}
calc thumb_ratio_hundredths (${thumb_original}*1000/${thumb_bytes}+5)/10
expect-number 1024 ${thumb_ratio_hundredths}
# Under a second at 33600 bps.
calc thumb_seconds ${thumb_bytes}*8/33600
expect-equal ${thumb_seconds} 0
expect-text 1052 "<1 sec "
expect-output-count "preview page=thumbnail" 1
tab 1074 0
expect-tab 1074 0

slider 1003 200
type 1011 7
type 1079 150
expect-text 1079 100
type 1079 55
check 1030 off
check 1017 on
expect-text 1010 200
expect-slider 1002 7
wait-output-count "preview page=image" 2

# "Separate quality" switched off while both pages' chrominance differs
# from their luminance: both pages show the single slider again, and each
# page's chrominance takes its luminance.
tab 1074 1
expect-tab 1074 1
expect-visible 1002 yes
expect-visible 1064 no
slider 1002 100
expect-text 1011 100
click 1061
wait-window "Options"
check 1057 off
click 1
expect-visible 1064 yes
expect-visible 1065 yes
expect-visible 1003 no
expect-visible 1002 no
print-text 1065 thumb_quality
expect-text 1010 ${thumb_quality}
expect-text 1011 ${thumb_quality}
tab 1074 0
expect-tab 1074 0
expect-visible 1064 yes
expect-visible 1065 yes
expect-visible 1003 no
expect-visible 1002 no
expect-text 1065 200
expect-text 1010 200
expect-text 1011 200
click 2
expect-exit 0
expect-output-line "result=1"
expect-output-line "image.lumQuality=40"
expect-output-line "image.chromQuality=80"
expect-output-line "image.sharpen=10"
expect-output-line "image.progressive=1"
expect-output-line "image.createThumbnail=0"
expect-output-line "thumb.lumQuality=20"
expect-output-line "thumb.chromQuality=20"
expect-output-line "thumb.createThumbnail=0"
expect-output-line "thumb.width=120"
expect-output-line "thumb.height=90"
