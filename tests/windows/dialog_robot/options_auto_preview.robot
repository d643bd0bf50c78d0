# The options dialog and automatic preview in one sitting: a stored modem
# speed that is not in the list, the delay box's limits, Cancel; turning
# "Auto preview" off while a preview is pending; changes without auto
# preview wait for Preview; then the close box, which keeps the image
# settings as they were and the new options.

# Stored options: delay 3000 ms (time enough to reach the options dialog
# while a preview is pending), modem 57600, cut 50, auto preview and
# locked sliders on, single quality.
try-run reg.exe delete ${SETTINGS_KEY} /f
run reg.exe add ${SETTINGS_KEY} /v "Plugin options" /t REG_BINARY /d B80B000000E10000320000000000010001000000 /f

set photo ${TESTDATA}/photos/nuthatch-2000x1125.ppm
run ${BIN}/ombjpeg.exe encode ${photo} ${OUTPUT}/dialog_q40.jpg --lum 40 --chrom 40 --sharpen 0
file-size q40 ${OUTPUT}/dialog_q40.jpg
run ${BIN}/ombjpeg.exe encode ${photo} ${OUTPUT}/dialog_q100p.jpg --lum 100 --chrom 100 --sharpen 0 --progressive
file-size q100p ${OUTPUT}/dialog_q100p.jpg

start ${BIN}/ombdialoghost.exe ${photo} --announce-previews
wait-window "Ombrel JPEG for Adobe Photoshop"
wait-output-count "preview page=image" 1
expect-text 1072 "Download time (57600 bps):"

# The stored speed is added to the list as a sixth entry and chosen.
click 1061
wait-window "Options"
expect-items 1059 33600 28800 14400 9600 2400 57600
expect-text 1059 57600
expect-text 1056 3000
expect-checked 1055 on
expect-checked 1057 off
expect-checked 1000 on
# The delay box corrects itself as it is edited: empty is 1, and typing
# past the limit gives the limit.
set-text 1056 ""
expect-text 1056 1
type 1056 2000000
expect-text 1056 1000000
# "Auto preview" enables the delay box.
check 1055 off
expect-enabled 1056 no
check 1055 on
expect-enabled 1056 yes
select 1059 2400
# Cancel keeps the stored options.
click 2
click 1061
wait-window "Options"
expect-text 1056 3000
expect-text 1059 57600
expect-checked 1055 on
# So does the close box.
check 1057 on
close
expect-visible 1064 yes
expect-visible 1002 no

# A change leaves a preview pending for 3 s; switching "Auto preview"
# off meanwhile lets that one preview come, and no other.
slider 1064 40
click 1061
wait-window "Options"
set-text 1056 300
check 1055 off
select 1059 9600
click 1
expect-text 1072 "Download time (9600 bps):"
wait-output-count "preview page=image" 2 8000
wait-number 1023 ${q40}
slider 1064 100
check 1030 on
type 1079 7
sleep 2500
expect-output-count "preview page=image" 2
expect-number 1023 ${q40}

# Preview compresses now, with every change so far; the download time is
# the compressed bits at 9600 bits per second, under an hour here.
type 1079 0
click 1008
wait-output-count "preview page=image" 3
wait-number 1023 ${q100p}
calc seconds ${q100p}*8/9600
calc minutes ${seconds}/60
calc rest ${seconds}%60
expect-text 1052 " ${minutes} min ${rest} sec"
sleep 600
expect-output-count "preview page=image" 3

# The close box: result 1, the image settings as they were, the options
# kept as the options dialog left them.
close
expect-exit 0
expect-output-line "result=1"
expect-output-line "image.lumQuality=0"
expect-output-line "image.chromQuality=0"
expect-output-line "image.progressive=0"
expect-output-line "image.sharpen=0"
expect-output-line "config.autoPreview=0"
expect-output-line "config.previewDelay=300"
expect-output-line "config.modemSpeed=9600"
expect-output-line "config.separateQuality=0"
