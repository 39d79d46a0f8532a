# Makes an installable manual page from its source with the version filled in.
# Run with -DSOURCE= -DOUTPUT= -DPROJECT_VERSION=.
configure_file(${SOURCE} ${OUTPUT} @ONLY)
