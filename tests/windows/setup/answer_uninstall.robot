# Answers the uninstaller's question, whichever program started it.
answer-message Uninstall ${ANSWER} "Are you sure you want to remove Ombrel JPEG plug-in?"
