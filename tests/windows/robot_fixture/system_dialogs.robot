# The system's folder picker and save dialog, as a setup program shows
# them: choosing a folder, saving a file, answering the overwrite prompt.
# The folder to choose lies on the drive C: of the run's Wine prefix, where
# a setup installs: the picker's tree hides hidden folders (under Wine any
# whose name starts with a dot), and the build folder may lie below one.
full-path chosen_folder C:/robot_fixture/chosen
try-run cmd.exe /c mkdir ${chosen_folder}
full-path saved_file ${OUTPUT}/robot_fixture_saved.txt
try-run cmd.exe /c del ${saved_file}
start ${BIN}/robot_fixture.exe
wait-window "Robot fixture"

click 121
wait-window "Browse for Folder"
choose-folder ${chosen_folder}
click 1
wait-output "event folder "
expect-output-line "event folder ${chosen_folder}"

click 122
wait-window "Save the fixture's file"
set-text 1148 ${saved_file}
expect-text 1148 ${saved_file}
click 1
wait-output "event save "
expect-output-line "event save ${saved_file}"
file-size saved_bytes ${saved_file}
expect-equal ${saved_bytes} 27

# The same name again: the dialog asks before it lets the file be replaced.
click 122
wait-window "Save the fixture's file"
set-text 1148 ${saved_file}
click 1
answer-message "Save the fixture's file" yes
wait-output-count "event save " 2
click 1
expect-exit 0
