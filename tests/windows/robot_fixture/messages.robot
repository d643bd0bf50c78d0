# Message boxes, the tab control with its question, and the close box.
start ${BIN}/robot_fixture.exe
wait-window "Robot fixture"

click 109
answer-message "Fixture message" cancel "Hello from the fixture.\nAnswer me."
expect-text 110 "answer 2"
click 109
expect-message "Fixture message" "Hello from the fixture.\nAnswer me."
answer-message "Fixture message" ok
expect-text 110 "answer 1"

# A label before the button has the button's id: click presses the button.
click 123
wait-output "event apply"
# A message box of a program that this one started.
click 124
answer-message "Fixture child message" cancel "Hello from the child."
wait-output "event child answer 2"

# Leaving the first tab asks; No keeps it, Yes lets the click through.
expect-items 107 First Second Third
expect-tab 107 0
tab 107 2
answer-message "Fixture question" no "Leave the first tab?"
expect-tab 107 0
expect-text 108 "tab 0"
tab 107 2
answer-message "Fixture question" yes
expect-tab 107 2
expect-text 108 "tab 2"
# No question away from the first tab.
tab 107 1
expect-tab 107 1
expect-output-count "event leave" 2

close
expect-exit 3
expect-output "result=3"
expect-output "tab=1"
