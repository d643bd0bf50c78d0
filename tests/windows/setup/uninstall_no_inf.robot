# The uninstaller with the installation record but without its setup
# information file, or with one that does not match the record, names the
# file it expected.
start ${UNINSTALLER}
answer-message Uninstall yes
answer-message "Uninstall error" ok "${INF} - cannot open file."
expect-exit 0
