# Read by cpack before it installs into its staging tree: the tool root
# laid out there is a package's, which leaves /bin to the system.
set(ENV{IMR_PACKAGE_BUILD} 1)
