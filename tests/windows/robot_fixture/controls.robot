# Typing, sliders, check boxes, lists, a second dialog and Escape, as a
# person does them in the fixture; each control's neighbour shows what the
# fixture received.
start ${BIN}/robot_fixture.exe
wait-window "Robot fixture"
wait-output "event ready"

# WM_SETTEXT is one change; typing is one change per character and
# replaces what the box held.
set-text 101 "hello world"
expect-text 101 "hello world"
expect-text 102 "changes 1"
type 101 abc
expect-text 101 abc
expect-text 102 "changes 4"
expect-number 102 4
expect-text-start 102 "changes "
expect-output "event edit ab"
print-text 101 typed
expect-equal ${typed} abc

# The slider's parent hears the thumb's position and the end of the track.
slider 103 120
expect-slider 103 120
expect-text 104 "slider 120 end"
expect-output "event slider 120 thumb 120"
slider 103 0
expect-slider 103 0
expect-output-count "event slider" 4

check 105 on
expect-checked 105 on
expect-text 106 "option on"
check 105 on
expect-output-count "event option" 1
expect-output-line "event option on"
check 105 off
expect-checked 105 off
expect-text 106 "option off"

expect-items 113 Red Green Blue
select 113 Green
expect-text 113 Green
expect-text 114 "colour Green"

expect-enabled 115 no
expect-enabled 101 yes
expect-visible 116 no
expect-visible 101 yes

# A timer in the fixture answers later: wait for it.
wait-child 117 1000
click 117
wait-text 118 "later done" 5000

# A second dialog over the first; when it has gone the first one is the
# current window again.
click 119
wait-window "Fixture options"
expect-text 201 initial
set-text 201 changed
click 1
wait-output "event options changed"
expect-text 101 abc
# The first window's tabs, every index, once the second dialog has gone.
tab 107 1
answer-message "Fixture question" yes
expect-tab 107 1
tab 107 0
expect-tab 107 0

set calculated 0
calc calculated "(7 + 5) * 3 - 10 / 4"
expect-equal ${calculated} 34

key Escape
expect-exit 1
expect-output "result=1 edit=abc option=off slider=0 tab=0 colour=Green options=changed"
