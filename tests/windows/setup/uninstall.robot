# The uninstaller started directly: its question, answered ${ANSWER}, and
# then no other window.
start ${UNINSTALLER}
answer-message Uninstall ${ANSWER} "Are you sure you want to remove Ombrel JPEG plug-in?"
expect-exit 0
