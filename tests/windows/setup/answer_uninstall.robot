# Answers the uninstaller's question, whichever program started it; with
# OWNER, once the question is seen to belong to that window, which goes on
# answering messages while the uninstaller runs.
run ${WAIT_MESSAGE} Uninstall "Are you sure you want to remove Ombrel JPEG plug-in?" ${OWNER}
answer-message Uninstall ${ANSWER} "Are you sure you want to remove Ombrel JPEG plug-in?"
