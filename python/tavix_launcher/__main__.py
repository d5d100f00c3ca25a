from tavix_launcher import main

main()
