# Third-party hosts and tools run against the build's bundle (see hosts/).
