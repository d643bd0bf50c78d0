# The help viewer, whichever program opened it, shows its window.
wait-window class=MS_WINHELP
screenshot ${ARTEFACTS}/setup-license-help.png
