# Sourced by the scripts: sets testdata to the folder of the shared test
# photographs, beside the checkout or at its usual place on this machine.
testdata=../shared/testdata
[ -d "$testdata/photos" ] || testdata=/work/shared/testdata
