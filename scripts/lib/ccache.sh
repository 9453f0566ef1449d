# Sourced by the scripts that build, in the checkout's top folder: ccache rewrites the paths
# below its base folder into relative ones, so that a second clone in another folder (whose
# build folders are other paths too) hits the objects the first one cached. The checkout is
# the base folder unless CCACHE_BASEDIR already names it or a folder above it. The debug
# builds' objects would still differ by the working folder ccache hashes for their debug
# information: it is left out (CCACHE_NOHASHDIR), so a debugger finds the sources relative to
# the build folder.
qx_base="${CCACHE_BASEDIR:-/nowhere}"
case "$PWD/" in
  "${qx_base%/}"/*) ;;
  *) CCACHE_BASEDIR=$PWD ;;
esac
export CCACHE_BASEDIR
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
